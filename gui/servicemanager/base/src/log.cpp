#include "svcbase/log.h"

#include <cstdio>
#include <memory>

#include "qfn/owner_only_file.h"

namespace svcbase {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The log holds configuration values: whoever creates it, only its owner may read it.
File OpenForAppend(const std::string& fileName) {
  return File(qfn::OpenOwnerOnly(fileName.c_str(), "a"));
}

}  // namespace

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string LogStamp(const std::tm& when) {
  char time[64] = {};
  std::strftime(time, sizeof time, "%Y %H:%M:%S ", &when);
  char stamp[96] = {};
  std::snprintf(stamp, sizeof stamp, "%d-%d-%s", when.tm_mon + 1, when.tm_mday, time);
  return stamp;
}

std::string DefaultLogName(const std::string& programPath, const char* tempDirectory,
                           const std::tm& when) {
  std::string directory;
  std::string base;
  auto slash = programPath.find_last_of('/');
  if (slash != std::string::npos) {
    directory = programPath.substr(0, slash + 1);
    base = "Sarvik-Svcpanel";
  } else if (tempDirectory != nullptr) {
    directory = tempDirectory;
    if (directory.empty() || directory.back() != '/') directory += '/';
    base = "Sarvik-SvcpanelTEMP";
  } else {
    directory = "/tmp/";
    base = "Sarvik_SvcpanelDFLT";
  }
  char stamp[64] = {};
  std::snprintf(stamp, sizeof stamp, "_%4d%02d%02d_%02d%02d%02d.log", when.tm_year + 1900,
                when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  return directory + base + stamp;
}

ServiceLog::ServiceLog(LogClock clock) : clock_(std::move(clock)) {}

bool ServiceLog::Open(const std::string& fileName) {
  std::lock_guard<std::mutex> hold(lock_);
  File file = OpenForAppend(fileName);
  if (!file) return false;
  fileName_ = fileName;
  on_ = true;
  return true;
}

bool ServiceLog::Write(const std::string& text) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!on_) return false;
  File file = OpenForAppend(fileName_);
  if (!file) {
    on_ = false;
    return true;
  }
  std::string entry = LogStamp(clock_()) + text;
  bool written = std::fwrite(entry.data(), 1, entry.size(), file.get()) == entry.size();
  written = std::fclose(file.release()) == 0 && written;
  if (!written) on_ = false;
  return written;
}

bool ServiceLog::LoggingOn() const {
  std::lock_guard<std::mutex> hold(lock_);
  return on_;
}

std::string ServiceLog::FileName() const {
  std::lock_guard<std::mutex> hold(lock_);
  return fileName_;
}

ServiceLog& TheServiceLog() {
  static ServiceLog* log = new ServiceLog;  // kept to process end: destructors still log
  return *log;
}

bool LogWrite(const std::string& text) { return TheServiceLog().Write(text); }

}  // namespace svcbase
