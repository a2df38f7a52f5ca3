// Registry keys, the event log and Base64 over the platform stand-ins.
#include "qys/platform.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "qevtlog/event_store.h"
#include "qevtlog/eventlog.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qys/base.h"

JQEventLog* TheEventLog = nullptr;

namespace {

int32_t g_eventLogGate = 0;
int g_eventLogStatus = 0;

void CreateEventLog(void*) {
  TheEventLog = new (std::nothrow) JQEventLog("Sarvik Warehouse Proxy");
  if (TheEventLog == nullptr) g_eventLogStatus = 1;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int AlphabetIndex(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

JQEventLog::JQEventLog(const char* source) { source_ = QEVT_RegisterEventSource(nullptr, source); }

JQEventLog::~JQEventLog() {
  if (source_ != nullptr) QEVT_DeregisterEventSource(source_);
}

int JQEventLog::reportEvent(uint32_t eventId, uint16_t type, uint16_t count, const char** strings) {
  RAS1_DECLARE("QYS");
  // A full log was told once; later reports are not tried.
  if (full_.load()) return 6;
  const uint32_t status =
      source_ == nullptr
          ? qevt::ERROR_INVALID_HANDLE
          : QEVT_ReportEventError(source_, type, 0, eventId, nullptr, count, 0, strings, nullptr);
  if (status == qevt::ERROR_SUCCESS) return 0;
  RAS1_TRACE(RAS1_ERROR, "ReportEvent failed - status = %d", static_cast<int>(status));
  if (status != qevt::ERROR_LOG_FILE_FULL) return 7;
  if (!full_.exchange(true)) {
    std::fputs("Warning!  Event Log is Full.  Error reporting disabled\n", stdout);
    std::fflush(stdout);
  }
  return 6;
}

int JQEventLog::formatReportEvent(JQEventLog* log, uint32_t eventId, uint16_t type, const char* format, ...) {
  char text[568];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (log == nullptr) return 7;
  const char* strings[] = {text};
  return log->reportEvent(eventId, type, 1, strings);
}

int JQEventLog::setupEnvironment(const char* source, const char* directory, const char* messageFile) {
  std::string path = std::string("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + source;
  Registry key(QREG_HKEY_LOCAL_MACHINE, path.c_str(), QYS_REG_CREATE, nullptr);
  std::string file = std::string(directory ? directory : "") + (messageFile ? messageFile : "");
  if (key.setValue("EventMessageFile", file.c_str(), static_cast<uint32_t>(file.size() + 1)) == 0)
    key.setValue("TypesSupported", 3u);
  return 0;
}

int initEventLog() {
  BSS1_InitializeOnce(&g_eventLogGate, CreateEventLog, nullptr, __FILE__, __LINE__);
  return g_eventLogStatus;
}

int termEventLog() {
  delete TheEventLog;
  TheEventLog = nullptr;
  return 0;
}

Registry::Registry(QREG_HKEY root, const char* path, uint32_t flags, JQEventLog* writer) {
  RAS1_DECLARE("QYS");
  std::snprintf(path_, sizeof path_, "%s", path ? path : "");
  int32_t status = 0;
  bool created = false;
  if (flags & QYS_REG_CREATE) {
    status = QREG_CreateKey(root, path_, &key_);
    created = true;
  } else if (flags & (QYS_REG_FULL | QYS_REG_READ)) {
    uint32_t access = (flags & QYS_REG_FULL) ? QREG_KEY_ALL_ACCESS : QREG_KEY_READ;
    status = QREG_OpenKey(root, path_, access, &key_);
    if (status == QREG_FILE_NOT_FOUND && (flags & QYS_REG_CREATE_IF_MISSING)) {
      status = QREG_CreateKey(root, path_, &key_);
      created = true;
    }
  }
  if (status == 0) return;
  const char* what = created ? "create" : "open";
  if (writer != nullptr)
    JQEventLog::formatReportEvent(writer, QYS_EVENT_REGISTRY, 3, "%s failed for %s - status = %d", what, path_,
                                  status);
  else if (created)
    RAS1_TRACE(RAS1_ERROR, "create failed for %s - status = %d", path_, status);
  else
    RAS1_TRACE(RAS1_ERROR, "RegOpenKeyEx failed (%d) for %s", status, path_);
}

Registry::~Registry() {
  if (key_ != nullptr) QREG_CloseKey(key_);
}

int Registry::queryValue(const char* name, char* buffer, uint32_t* length, JQEventLog* writer) {
  uint32_t type = 0;
  int32_t status = key_ ? QREG_QueryValue(key_, name, &type, buffer, length) : QREG_FILE_NOT_FOUND;
  if (writer != nullptr) {
    if (status != 0)
      JQEventLog::formatReportEvent(writer, QYS_EVENT_REGISTRY, 3, "query failed for %s - status = %d, value length = %d",
                                    name, status, length ? static_cast<int>(*length) : 0);
    else
      JQEventLog::formatReportEvent(writer, QYS_EVENT_REGISTRY, 1, "%s, length %d", name,
                                    length ? static_cast<int>(*length) : 0);
  }
  return status == 0 ? 0 : 4;
}

int Registry::setValue(const char* name, const char* text, uint32_t length) {
  RAS1_DECLARE("QYS");
  if (key_ == nullptr) return 4;
  int32_t status = length == 0 ? QREG_DeleteValue(key_, name) : QREG_SetValue(key_, name, QREG_SZ, text, length);
  if (status != 0) {
    if (length == 0)
      RAS1_TRACE(RAS1_ERROR, "RegDeleteValue error (%d) for %s", status, name);
    else
      RAS1_TRACE(RAS1_ERROR, "RegSetValueEx error (%d) for %s/%.*s", status, name, static_cast<int>(length), text);
    return 4;
  }
  QREG_FlushKey(key_);
  return 0;
}

int Registry::setValue(const char* name, uint32_t number) {
  RAS1_DECLARE("QYS");
  if (key_ == nullptr) return 4;
  uint8_t bytes[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                      static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
  int32_t status = QREG_SetValue(key_, name, QREG_DWORD, bytes, 4);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "RegSetValueEx error (%d) for %s/%.08x", status, name, number);
    return 4;
  }
  QREG_FlushKey(key_);
  return 0;
}

int JQBase64::encode(const uint8_t* bytes, size_t length, char** text, size_t* textLength) {
  size_t groups = (length + 2) / 3;
  size_t chars = groups * 4;
  size_t lineEnds = chars == 0 ? 0 : (chars + 75) / 76;
  size_t total = chars + lineEnds;
  char* out = static_cast<char*>(JQMalloc(total + 1));
  *text = out;
  *textLength = 0;
  if (out == nullptr) return JQX_NoMemory;
  size_t pos = 0;
  size_t onLine = 0;
  for (size_t i = 0; i < length; i += 3) {
    uint32_t word = static_cast<uint32_t>(bytes[i]) << 16;
    size_t left = length - i;
    if (left > 1) word |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (left > 2) word |= bytes[i + 2];
    out[pos++] = kAlphabet[(word >> 18) & 63];
    out[pos++] = kAlphabet[(word >> 12) & 63];
    out[pos++] = left > 1 ? kAlphabet[(word >> 6) & 63] : '=';
    out[pos++] = left > 2 ? kAlphabet[word & 63] : '=';
    onLine += 4;
    if (onLine == 76) {
      out[pos++] = '\n';
      onLine = 0;
    }
  }
  if (onLine != 0) out[pos++] = '\n';
  *textLength = pos;
  return 0;
}

int JQBase64::decode(const char* text, size_t length, uint8_t** bytes, size_t* outLength) {
  size_t room = length * 3 / 4 + 1;
  uint8_t* out = static_cast<uint8_t*>(JQMalloc(room + 1));
  *bytes = out;
  *outLength = 0;
  if (out == nullptr) return JQX_NoMemory;
  size_t pos = 0;
  int group[4];
  int filled = 0;
  bool ended = false;
  for (size_t i = 0; i < length && !ended; ++i) {
    char c = text[i];
    if (c == '=') {
      if (filled < 2) {
        std::printf("Premature padding of base64 data\n");
      }
      ended = true;
      break;
    }
    int value = AlphabetIndex(c);
    if (value < 0) continue;
    group[filled++] = value;
    if (filled == 4) {
      uint32_t word = (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3];
      out[pos++] = static_cast<uint8_t>(word >> 16);
      out[pos++] = static_cast<uint8_t>(word >> 8);
      out[pos++] = static_cast<uint8_t>(word);
      filled = 0;
    }
  }
  if (filled == 1 && !ended) std::printf("Premature end of base64 data\n");
  // Bytes that a cut-short or padded group completes.
  if (filled >= 2) {
    uint32_t word = (group[0] << 18) | (group[1] << 12) | (filled > 2 ? group[2] << 6 : 0);
    out[pos++] = static_cast<uint8_t>(word >> 16);
    if (filled == 3) out[pos++] = static_cast<uint8_t>(word >> 8);
    if (!ended) std::printf("Premature end of base64 data\n");
  }
  out[pos] = '\0';
  *outLength = pos + 1;
  return 0;
}
