// The service manager's plain-text log: one program-wide file object, opened, appended to
// and closed again for every entry so that the log is complete on disk after each line.
#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string>

namespace svcbase {

// The local time of an entry's stamp; tests inject a fixed one.
using LogClock = std::function<std::tm()>;

std::tm LocalNow();

// "12-7-2008 09:05:03 ": month and day without leading zeros, then the four-digit year and
// the time, and one blank.
std::string LogStamp(const std::tm& when);

// The name the start-up makes when the command line names no log: the program's own
// directory (or temp's, or a fixed fallback) and a base name, stamped with the local time.
std::string DefaultLogName(const std::string& programPath, const char* tempDirectory,
                           const std::tm& when);

class ServiceLog {
 public:
  explicit ServiceLog(LogClock clock = LocalNow);

  // Opens (creating, never truncating) the named log; logging is on when that worked.
  bool Open(const std::string& fileName);

  // True when logging was on at the call, also when this call switched it off because the
  // file could not be opened; false when it was off or the write failed.
  bool Write(const std::string& text);

  bool LoggingOn() const;
  std::string FileName() const;

 private:
  LogClock clock_;
  // The main thread and the service worker both write; the lock keeps their entries whole.
  mutable std::mutex lock_;
  std::string fileName_;
  bool on_ = false;
};

// The program-wide log every part of the service manager writes to.
ServiceLog& TheServiceLog();

bool LogWrite(const std::string& text);

}  // namespace svcbase
