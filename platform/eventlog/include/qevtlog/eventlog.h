// The system event log: sources register by name and report events; each event becomes
// a record of the log the source is registered in (qevtlog/event_sources.h; Application
// when none names it), appended to the log's store file (qevtlog/event_store.h), and is
// sent to syslog.
//
// Settings:
//   QUENDAL_EVENTLOG_DIR     directory of the store files (default $QUENDAL_HOME/logs/eventlog);
//                            the file of the Application log is "Application.log"
//   QUENDAL_EVENTLOG_SYSLOG  the syslog datagram socket (default /dev/log); "NONE" sends nothing
//   and the store's size and wrap settings (qevtlog/event_store.h)
#pragma once

#include <cstdint>

enum : uint16_t {
  QEVT_ERROR_TYPE = 1,
  QEVT_WARNING_TYPE = 2,
  QEVT_INFORMATION_TYPE = 4,
  QEVT_AUDIT_SUCCESS = 8,
  QEVT_AUDIT_FAILURE = 16,
};

struct QEVT_Source;

extern "C" {

// Null when the source cannot be registered (empty name, or the log file
// cannot be opened). server must be null: only the local log exists.
QEVT_Source* QEVT_RegisterEventSource(const char* server, const char* source);
// 1 when the event was written to the log file (syslog is best effort), else 0. user, when
// not null, is the SID text of the account to record ("S-1-..."); null records the
// writing process's account. Strings are UTF-8.
int QEVT_ReportEvent(QEVT_Source* source, uint16_t type, uint16_t category, uint32_t event_id,
                     const void* user, uint16_t count, uint32_t data_size, const char** strings,
                     const void* data);
// The same report, answering why it failed: 0 when written, else the store's error
// (qevtlog/event_store.h: ERROR_LOG_FILE_FULL for a full log that does not wrap), and
// ERROR_INVALID_HANDLE (6) for a null source.
uint32_t QEVT_ReportEventError(QEVT_Source* source, uint16_t type, uint16_t category,
                               uint32_t event_id, const void* user, uint16_t count,
                               uint32_t data_size, const char** strings, const void* data);
int QEVT_DeregisterEventSource(QEVT_Source* source);

}  // extern "C"
