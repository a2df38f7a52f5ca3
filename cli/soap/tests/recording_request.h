// An HTTP request whose answer is caught in memory: the status, media type, length and
// header fields of the response start, and every write in order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "qsoap/http_request.h"

namespace soaptest {

// Takes the place of the HTTP layer: the getters return what the constructor was given, and the
// answer collects in public fields for a test to read. Each write goes both into writes, which
// keeps the pieces apart, and into body, which joins them.
class RecordingRequest : public WSQL_HTTPRequest {
 public:
  RecordingRequest(std::string method = "GET", std::string path = "/soap/",
                   std::string rawQuery = "", std::string client = "127.0.0.1:4711")
      : method_(std::move(method)),
        path_(std::move(path)),
        raw_(std::move(rawQuery)),
        client_(std::move(client)) {
    newTextBuffer(0);
  }

  const char* getRequestMethod() override { return method_.c_str(); }
  const char* getQueryString() override { return raw_.c_str(); }
  const char* getPathInfo() override { return path_.c_str(); }
  // No mapping to a directory takes place; the path comes back as given.
  const char* getPathTranslated() override { return path_.c_str(); }
  const char* getClient() override { return client_.c_str(); }
  const char* getRawQueryString() override { return raw_.c_str(); }
  QWB1_stc_t writeHeaders(QWB1_stc_t status, uint32_t media, uint32_t length, uint32_t count,
                          const QWB1_header_t* headers) override {
    // A second start shows in this count; it overwrites the status but adds to the headers.
    ++starts;
    this->status = status;
    this->media = media;
    this->length = length;
    // Values are copied by their stated length, not up to a zero byte.
    for (uint32_t i = 0; i < count; ++i)
      this->headers.emplace_back(headers[i].code, std::string(headers[i].value, headers[i].length));
    return QWB1_STC_OK;
  }
  QWB1_stc_t writeClient(const char* data, uint32_t* length) override {
    // Recorded even when failWrites is set, so a test can see what was attempted.
    writes.emplace_back(data, *length);
    body.append(data, *length);
    return failWrites ? QWB1_STC_NOMEMORY : QWB1_STC_OK;
  }
  // Reports success and leaves both outputs untouched, as for an empty body.
  QWB1_stc_t readClient(char**, uint32_t*) override { return QWB1_STC_OK; }
  QWB1_stc_t writeClientUTF8(const char* data, uint32_t* length) override {
    return writeClient(data, length);
  }

  int starts = 0;
  QWB1_stc_t status = 0;
  uint32_t media = 0;
  uint32_t length = 0;
  std::vector<std::pair<uint32_t, std::string>> headers;
  std::vector<std::string> writes;
  std::string body;
  bool failWrites = false;

 private:
  std::string method_, path_, raw_, client_;
};

}  // namespace soaptest
