// The engine's HTTP request over one request of the HTTP layer.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "qsoap/http_request.h"

class WSQL_QWBRequest : public WSQL_HTTPRequest {
 public:
  explicit WSQL_QWBRequest(QWB1_session_t* session);
  ~WSQL_QWBRequest() override;

  const char* getRequestMethod() override { return getHeaderValue(QWB1_HDR_SYS_METHOD); }
  const char* getQueryString() override { return getHeaderValue(QWB1_HDR_SYS_QUERY); }
  const char* getPathInfo() override { return getHeaderValue(QWB1_HDR_SYS_URI); }
  const char* getPathTranslated() override { return getHeaderValue(QWB1_HDR_SYS_URI); }
  const char* getClient() override { return getHeaderValue(QWB1_HDR_SYS_CLIENT); }
  const char* getRawQueryString() override;
  QWB1_stc_t writeHeaders(QWB1_stc_t status, uint32_t media, uint32_t length, uint32_t count,
                          const QWB1_header_t* headers) override;
  QWB1_stc_t writeClient(const char* data, uint32_t* length) override;
  QWB1_stc_t readClient(char** data, uint32_t* length) override;
  QWB1_stc_t writeClientUTF8(const char* data, uint32_t* length) override {
    return writeClient(data, length);
  }
  void dump() override;

  // The latest value of the header, or an empty text when the request has none. The text
  // stays valid as long as the request.
  const char* getHeaderValue(QWB1_hdr_t id);
  QWB1_session_t* session() const { return session_; }

 private:
  void setOptions(uint32_t bits);

  QWB1_session_t* session_;
  uint32_t entityMedia_ = 0;  // 0 until the entity is opened
  uint32_t entityLength_ = 0;
  bool entityOpened_ = false;
  bool entityRead_ = false;
  std::map<QWB1_hdr_t, std::string> headers_;
  std::string rawQuery_;
  bool rawQueryRead_ = false;
};
