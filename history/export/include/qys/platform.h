// Platform services of the export framework: registry keys, the event log and Base64.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "qreg/registry.h"
#include "qys/base.h"

struct QEVT_Source;

// Event ids the framework reports.
inline constexpr uint32_t QYS_EVENT_REGISTRY = 10;
inline constexpr uint32_t QYS_EVENT_ERROR_TEXT = 11;
inline constexpr uint32_t QYS_EVENT_ERROR_MESSAGE = 12;
inline constexpr uint32_t QYS_EVENT_ERROR_SOURCE = 13;

class JQEventLog : public JQStorage {
 public:
  explicit JQEventLog(const char* source);
  ~JQEventLog();
  JQEventLog(const JQEventLog&) = delete;
  JQEventLog& operator=(const JQEventLog&) = delete;

  // 0, 6 when the log is full, 7 for other failures. A full log is told once on standard
  // output; from then on reports are not tried and answer 6.
  int reportEvent(uint32_t eventId, uint16_t type, uint16_t count, const char** strings);
  static int formatReportEvent(JQEventLog* log, uint32_t eventId, uint16_t type, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // Registers an event source's message file; 0.
  static int setupEnvironment(const char* source, const char* directory, const char* messageFile);

 private:
  QEVT_Source* source_ = nullptr;
  std::atomic<bool> full_{false};
};

extern JQEventLog* TheEventLog;
int initEventLog();
int termEventLog();

// Open flags of Registry.
inline constexpr uint32_t QYS_REG_READ = 1u << 31;
inline constexpr uint32_t QYS_REG_FULL = 1u << 30;
inline constexpr uint32_t QYS_REG_CREATE = 1u << 29;
inline constexpr uint32_t QYS_REG_CREATE_IF_MISSING = 1u << 28;

class Registry : public JQStorage {
 public:
  Registry(QREG_HKEY root, const char* path, uint32_t flags, JQEventLog* writer);
  virtual ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  bool isOpen() const { return key_ != nullptr; }
  // *length: buffer size in, value length out. 0 or 4.
  int queryValue(const char* name, char* buffer, uint32_t* length, JQEventLog* writer);
  // Length 0 deletes the value. 0 or 4.
  int setValue(const char* name, const char* text, uint32_t length);
  int setValue(const char* name, uint32_t number);

 private:
  QREG_HKEY key_ = nullptr;
  char path_[260] = {};
};

class JQBase64 : public JQStorage {
 public:
  // Standard alphabet with "=" padding, "\n" after every 76 characters and at the end of
  // any non-empty text. *text is JQMalloc storage; 0.
  static int encode(const uint8_t* bytes, size_t length, char** text, size_t* textLength);
  // Skips characters outside the alphabet; "=" ends the data. *bytes is JQMalloc storage,
  // NUL-terminated; *length counts the NUL. 0.
  static int decode(const char* text, size_t length, uint8_t** bytes, size_t* outLength);
};
