// What the tests of posted request texts share: a text run through WSQL_StartSoapRequest
// with its answer caught in memory, and the day of an injected local clock.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "qsoap/soap_request.h"
#include "recording_request.h"

namespace soaptest {

struct PostedCall {
  RecordingRequest http{"POST"};
  WSQL_RequestDef def;
  int status = -1;
  std::string fault() const { return http.faultString() ? http.faultString() : ""; }
  bool client() const { return (http.errorWord() & WSQL_CLIENT_FAULT) != 0; }
  std::string written() const {
    return std::string(http.textBuffer()->data(), http.textBuffer()->length());
  }
};

inline std::unique_ptr<PostedCall> RunPosted(WSQL_Hub* hub, const std::string& text) {
  auto call = std::make_unique<PostedCall>();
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
