// What the tests of posted request texts share: a text run through WSQL_StartSoapRequest
// with its answer caught in memory, and the day of an injected local clock.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "qsoap/soap_request.h"
#include "recording_request.h"

namespace soaptest {

struct PostedCall {
  explicit PostedCall(std::string client = "127.0.0.1:4711")
      : http("POST", "/soap/", "", std::move(client)) {}
  RecordingRequest http;
  WSQL_RequestDef def;
  int status = -1;
  std::string fault() const { return http.faultString() ? http.faultString() : ""; }
  bool client() const { return (http.errorWord() & WSQL_CLIENT_FAULT) != 0; }
  std::string written() const {
    return std::string(http.textBuffer()->data(), http.textBuffer()->length());
  }
};

// client: the caller's address as the HTTP layer gives it.
inline std::unique_ptr<PostedCall> RunPosted(WSQL_Hub* hub, const std::string& text,
                                             const std::string& client = "127.0.0.1:4711") {
  auto call = std::make_unique<PostedCall>(client);
  const char* body = text.c_str();
  uint32_t length = static_cast<uint32_t>(text.size());
  const char* action = nullptr;
  call->status = WSQL_StartSoapRequest(&call->http, hub, &body, &length, &call->def, &action);
  return call;
}

// The day the injected clock gives: 2026-12-29 23:40:05.
inline bool FixedDay(struct tm* now) {
  *now = {};
  now->tm_year = 126;
  now->tm_mon = 11;
  now->tm_mday = 29;
  now->tm_hour = 23;
  now->tm_min = 40;
  now->tm_sec = 5;
  return true;
}

}  // namespace soaptest
