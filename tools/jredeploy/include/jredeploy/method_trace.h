// The deploy tool's log: one MethodTrace object per routine, alive while the routine runs.
// Creating one writes an "Entry" line, destroying one an "Exit RC: " line with the
// routine's exit value. The first object of a run opens the log (created 0600, appended
// to); the log is closed when the last object ends. Single-threaded, as the tool is.
#pragma once

#include <string>

namespace jredeploy {

class MethodTrace {
 public:
  // The first object of a run: opens logFile unless a log is open already.
  MethodTrace(const std::string& logFile, std::string method);
  explicit MethodTrace(std::string method);
  // A routine without a name of its own.
  MethodTrace();
  ~MethodTrace();
  MethodTrace(const MethodTrace&) = delete;
  MethodTrace& operator=(const MethodTrace&) = delete;

  void SetExitValue(std::string value) { exitValue_ = std::move(value); }
  // One log line while the log is open; dropped otherwise.
  void Write(const std::string& text) const;
  void Writef(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  static std::string CurrentLogFile();
  static int NestingCount();

 private:
  std::string method_;
  std::string exitValue_;
};

}  // namespace jredeploy
