// Query strings through the split and the reading of a query-string request's parameters
// into a definition, whose lists keep their limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qsoap/http_request.h"
#include "qsoap/query_request.h"
#include "qsoap/soap_request.h"

namespace {

class Request : public WSQL_HTTPRequest {
 public:
  explicit Request(std::string query) : query_(std::move(query)) { newTextBuffer(0); }
  const char* getRequestMethod() override { return "GET"; }
  const char* getQueryString() override { return query_.c_str(); }
  const char* getPathInfo() override { return "/soap/"; }
  const char* getPathTranslated() override { return "/soap/"; }
  const char* getClient() override { return "127.0.0.1:4711"; }
  const char* getRawQueryString() override { return query_.c_str(); }
  QWB1_stc_t writeHeaders(QWB1_stc_t, uint32_t, uint32_t, uint32_t, const QWB1_header_t*) override {
    return QWB1_STC_OK;
  }
  QWB1_stc_t writeClient(const char*, uint32_t*) override { return QWB1_STC_OK; }
  QWB1_stc_t readClient(char**, uint32_t*) override { return QWB1_STC_OK; }
  QWB1_stc_t writeClientUTF8(const char*, uint32_t*) override { return QWB1_STC_OK; }

 private:
  std::string query_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Request http(text.c_str());
  http.parseQueryString();
  WSQL_RequestDef definition;
  wsql::ReadQueryRequest(&http, &definition);
  if (definition.sql.parameters.size() > WSQL_MAX_PARMS ||
      definition.sql.filters.size() > WSQL_MAX_FILTERS ||
      definition.sql.columns.size() > WSQL_MAX_COLUMNS)
    std::abort();
  return 0;
}
