#include "qevtlog/eventlog.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

#include "qfn/bss1.h"
#include "qfn/path.h"
#include "syslog_sender.h"

struct QEVT_Source {
  std::string name;
  std::string file;
  std::string syslog_socket;
};

namespace {

// Appends to one file are whole lines: one lock for every source.
std::mutex g_append_lock;

const char* type_name(uint16_t type) {
  switch (type) {
    case QEVT_ERROR_TYPE:
      return "ERROR";
    case QEVT_WARNING_TYPE:
      return "WARNING";
    case QEVT_INFORMATION_TYPE:
      return "INFORMATION";
    default:
      return "EVENT";
  }
}

int syslog_severity(uint16_t type) {
  switch (type) {
    case QEVT_ERROR_TYPE:
      return 3;
    case QEVT_WARNING_TYPE:
      return 4;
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
  const char* directory = BSS1_GetEnv("QUENDAL_EVENTLOG_DIR", nullptr);
  made->file = (directory ? qfn::NativePath(directory) : qfn::InstallPath("logs/eventlog")) + "/Application.log";
  made->syslog_socket = BSS1_GetEnv("QUENDAL_EVENTLOG_SYSLOG", "/dev/log");
  std::FILE* probe = std::fopen(made->file.c_str(), "a");
  if (!probe) {
    delete made;
    return nullptr;
  }
  std::fclose(probe);
  return made;
}

int QEVT_ReportEvent(QEVT_Source* source, uint16_t type, uint16_t category, uint32_t event_id, const void*,
                     uint16_t count, uint32_t, const char** strings, const void*) {
  if (!source) return 0;
  std::string text;
  for (uint16_t i = 0; i < count && strings; ++i) {
    if (i) text += ' ';
    text += one_line(strings[i]);
  }
  char head[160];
  time_t now = time(nullptr);
  struct tm utc {};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::snprintf(head, sizeof head, "%s %s %s 0x%08X %u ", stamp, source->name.c_str(), type_name(type), event_id,
                category);
  bool written = false;
  {
    std::lock_guard guard(g_append_lock);
    if (std::FILE* file = std::fopen(source->file.c_str(), "a")) {
      written = std::fprintf(file, "%s%s\n", head, text.c_str()) > 0;
      written = std::fclose(file) == 0 && written;
    }
  }
  if (source->syslog_socket != "NONE")
    qevt::send_syslog(source->syslog_socket, syslog_severity(type), source->name, text);
  return written ? 1 : 0;
}

int QEVT_DeregisterEventSource(QEVT_Source* source) {
  delete source;
  return 1;
}

}  // extern "C"
