// Request texts through the SOAP parser and, for the methods that have them, the set-ups
// of JQ_Get and of the status, activation, message and threshold methods.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qclcore/xml_document.h"
#include "qsoap/http_request.h"
#include "qsoap/hub.h"
#include "qsoap/soap_request.h"

namespace {

class Request : public WSQL_HTTPRequest {
 public:
  Request() { newTextBuffer(0); }
  const char* getRequestMethod() override { return "POST"; }
  const char* getQueryString() override { return ""; }
  const char* getPathInfo() override { return "/soap/"; }
  const char* getPathTranslated() override { return "/soap/"; }
  const char* getClient() override { return "127.0.0.1:4711"; }
  const char* getRawQueryString() override { return ""; }
  QWB1_stc_t writeHeaders(QWB1_stc_t, uint32_t, uint32_t, uint32_t, const QWB1_header_t*) override {
    return QWB1_STC_OK;
  }
  QWB1_stc_t writeClient(const char*, uint32_t*) override { return QWB1_STC_OK; }
  QWB1_stc_t readClient(char**, uint32_t*) override { return QWB1_STC_OK; }
  QWB1_stc_t writeClientUTF8(const char*, uint32_t*) override { return QWB1_STC_OK; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static WSQL_Hub hub("HUB_FUZZ", "soap", "fuzz", nullptr);
  const std::string text(reinterpret_cast<const char*>(data), size);
  Request http;
  QOP_XML document;
  WSQL_RequestDef definition;
  const char* action = nullptr;
  const char* body = text.c_str();
  uint32_t length = static_cast<uint32_t>(text.size());
  const int status =
      WSQL_ParseSoapRequest(&http, &hub, &body, &length, &definition, &action, &document);
  // The definition's lists keep their limits whatever the text says.
  if (definition.sql.parameters.size() > WSQL_MAX_PARMS ||
      definition.sql.filters.size() > WSQL_MAX_FILTERS ||
      definition.sql.columns.size() > WSQL_MAX_COLUMNS ||
      definition.dataAttributes.size() > WSQL_MAX_DATA_ATTRIBUTES ||
      definition.userId.size() > WSQL_CREDENTIAL_LENGTH ||
      definition.password.size() > WSQL_CREDENTIAL_LENGTH)
    std::abort();
  if (status != 0) return 0;
  const uint32_t code = definition.sql.method & WSQL_METHOD_CODE_MASK & ~WSQL_METHOD_ACTION;
  if (code == WSQL_METHOD_JQGET) {
    WSQL_SetupGetMethod(&http, &definition);
  } else if (code >= WSQL_METHOD_RESURFACE || (code & WSQL_METHODS_ACTIVATION) != 0 ||
             code == WSQL_METHOD_WTO || code == WSQL_METHOD_THRESHOLDS) {
    WSQL_SetupMethodDefaults(&http, &hub, &definition, WSQL_DEFAULTS_SIZE, code);
    if (definition.sql.filters.size() > WSQL_MAX_FILTERS + 4) std::abort();
  }
  return 0;
}
