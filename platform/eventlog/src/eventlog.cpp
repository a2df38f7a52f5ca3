/*
 * Gives C callers a source handle and passes their reports on to the event store and to syslog.
 * Registration settles the source's log and syslog socket once, and reports made through the
 * handle use those until it is deregistered. QEVT_ReportEvent reduces the error of
 * QEVT_ReportEventError to 1 or 0, so both take the same path.
 */
#include "qevtlog/eventlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <string>

#include "eventlog_settings.h"
#include "qevtlog/event_sources.h"
#include "qevtlog/event_store.h"
#include "syslog_sender.h"

// Filled at registration and not refreshed: a later change of the source's log in the registry or
// of the socket setting reaches newly registered sources.
struct QEVT_Source {
  std::string name;
  std::string log;
  std::string syslog_socket;
};

namespace {

int syslog_severity(uint16_t type) {
  switch (type) {
    case QEVT_ERROR_TYPE:
      return 3;
    case QEVT_WARNING_TYPE:
      return 4;
    // Success, information and both audit types, failures included, are sent with this severity.
    default:
      return 6;
  }
}

// Line ends inside a string would split the record.
std::string one_line(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

}  // namespace

extern "C" {

QEVT_Source* QEVT_RegisterEventSource(const char* server, const char* source) {
  if (server || !source || !*source) return nullptr;
  auto* made = new (std::nothrow) QEVT_Source;
  if (!made) return nullptr;
  made->name = one_line(source);
  made->log = qevt::LogOfSource(made->name);
  made->syslog_socket = qfn::ReadSetting(qevt::settings::kSyslog);
  // Opened just to learn whether the store file can be written. It creates a missing file, after
  // which OpenEventLog knows the log even if it has no registry key.
  int probe = ::open(qevt::StoreFilePath(made->log).c_str(),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (probe < 0) {
    delete made;
    return nullptr;
  }
  ::close(probe);
  return made;
}

int QEVT_ReportEvent(QEVT_Source* source, uint16_t type, uint16_t category, uint32_t event_id,
                     const void* user, uint16_t count, uint32_t data_size, const char** strings,
                     const void* data) {
  return QEVT_ReportEventError(source, type, category, event_id, user, count, data_size, strings,
                               data) == qevt::ERROR_SUCCESS
             ? 1
             : 0;
}

uint32_t QEVT_ReportEventError(QEVT_Source* source, uint16_t type, uint16_t category,
                               uint32_t event_id, const void* user, uint16_t count,
                               uint32_t data_size, const char** strings, const void* data) {
  if (!source) return qevt::ERROR_INVALID_HANDLE;
  qevt::NewEvent event;
  event.log = source->log;
  event.source = source->name;
  event.event_id = event_id;
  event.event_type = type;
  event.category = category;
  // Set even for an empty text, which records no SID; a null user leaves it unset, and the store
  // then takes the process's account.
  if (user) event.user_sid = static_cast<const char*>(user);
  for (uint16_t i = 0; i < count && strings; ++i)
    event.strings.push_back(strings[i] ? strings[i] : "");
  if (data && data_size > 0) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    event.data.assign(bytes, bytes + data_size);
  }
  const uint32_t error = qevt::WriteEvent(event);
  // Sent whether or not the store took the record, so an event refused by a full log still reaches
  // syslog. The returned error is the store's alone.
  if (source->syslog_socket != "NONE") {
    std::string text;
    for (uint16_t i = 0; i < count && strings; ++i) {
      if (i) text += ' ';
      text += one_line(strings[i]);
    }
    qevt::send_syslog(source->syslog_socket, syslog_severity(type), source->name, text);
  }
  return error;
}

int QEVT_DeregisterEventSource(QEVT_Source* source) {
  delete source;
  return 1;
}

}  // extern "C"
