// The "Entering" and "Exiting" trace lines every manager call writes around its work.
#pragma once

#include <string>

#include "gnxhost_manager/snmp_mgr_log.h"

namespace gnxhost {

class CallTrace {
 public:
  explicit CallTrace(const char* name) : name_(name) {
    plfmSnmpLogMessage(SNMP_LOG_TRACE, (std::string("Entering ") + name_).c_str());
  }
  ~CallTrace() { plfmSnmpLogMessage(SNMP_LOG_TRACE, (std::string("Exiting ") + name_).c_str()); }
  CallTrace(const CallTrace&) = delete;
  CallTrace& operator=(const CallTrace&) = delete;

 private:
  const char* name_;
};

// Logs the text at the type and gives the code back.
inline int32_t LogResult(int type, const char* text, int32_t rc) {
  plfmSnmpLogMessage(type, text);
  return rc;
}

// Logs the printf-formatted text at the type.
void LogFormat(int type, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace gnxhost
