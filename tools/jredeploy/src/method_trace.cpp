#include "jredeploy/method_trace.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>

#include "qfn/owner_only_file.h"
#include "qfn/system_error.h"

namespace jredeploy {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The log shared by every object of the run, as the tool's routines nest.
struct TraceLog {
  int nesting = 0;
  std::unique_ptr<std::FILE, FileCloser> file;
  std::string name;
};

TraceLog& Log() {
  static TraceLog log;
  return log;
}

std::string Stamp(const char* format, const std::tm& local) {
  char text[32];
  return std::strftime(text, sizeof text, format, &local) > 0 ? text : "";
}

void WriteLine(const std::string& method, const std::string& text) {
  TraceLog& log = Log();
  if (!log.file) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  const bool known = localtime_r(&now, &local) != nullptr;
  std::fprintf(log.file.get(), "%s %s %s - %s\n", known ? Stamp("%Y/%m/%d", local).c_str() : "",
               known ? Stamp("%H:%M:%S", local).c_str() : "", method.c_str(), text.c_str());
  std::fflush(log.file.get());
}

std::string WithoutLineEnds(std::string text) {
  std::string kept;
  for (char c : text)
    if (c != '\r' && c != '\n') kept += c;
  return kept;
}

}  // namespace

MethodTrace::MethodTrace(const std::string& logFile, std::string method)
    : method_(std::move(method)) {
  TraceLog& log = Log();
  ++log.nesting;
  if (log.file) {
    Write("Log already established [" + log.name + "].");
    return;
  }
  log.file.reset(qfn::OpenOwnerOnly(logFile.c_str(), "a"));
  if (!log.file) {
    // There is no window to show the failure in: it goes to standard error.
    std::fprintf(stderr, "LogFile creation error: Error opening file: %s ERROR:%s\n",
                 logFile.c_str(), WithoutLineEnds(qfn::SystemErrorText(errno)).c_str());
    return;
  }
  log.name = logFile;
  Write("** Trace begins ***");
  Write("Entry - Log " + logFile);
}

MethodTrace::MethodTrace(std::string method) : method_(std::move(method)) {
  ++Log().nesting;
  Write("Entry");
}

MethodTrace::MethodTrace() : MethodTrace(std::string("File [method_trace.cpp] Line[55]")) {}

MethodTrace::~MethodTrace() {
  Write("Exit RC: " + exitValue_);
  TraceLog& log = Log();
  if (--log.nesting == 0) log.file.reset();
}

void MethodTrace::Write(const std::string& text) const { WriteLine(method_, text); }

void MethodTrace::Writef(const char* format, ...) const {
  char text[4096];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  Write(text);
}

std::string MethodTrace::CurrentLogFile() { return Log().name; }

int MethodTrace::NestingCount() { return Log().nesting; }

}  // namespace jredeploy
