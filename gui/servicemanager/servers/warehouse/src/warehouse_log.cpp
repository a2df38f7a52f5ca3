// The run's log: created anew at construction, owner-only, CR LF line ends, flushed after
// every line.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "qfn/owner_only_file.h"
#include "qfn/system_error.h"
#include "svcwarehouse/warehouse_config.h"

namespace svcwarehouse {

namespace {

std::string ProgramDirectory() {
  char path[PATH_MAX + 1] = {};
  const ssize_t length = ::readlink("/proc/self/exe", path, PATH_MAX);
  if (length <= 0) return ".";
  std::string program(path, static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? "." : program.substr(0, slash);
}

std::string Stamp(const char* format, const std::tm& now) {
  char text[128] = {};
  std::strftime(text, sizeof text, format, &now);
  return text;
}

}  // namespace

bool CWarehouseConfig::OpenLog() {
  logPath_ =
      (logDirectory_.empty() ? ProgramDirectory() : logDirectory_) + "/Warehouse_Configuration.log";
  log_.reset(qfn::OpenOwnerOnly(logPath_.c_str(), "w"));
  if (!log_) {
    const int error = errno;
    if (reportFileError_)
      reportFileError_(logPath_, error);
    else
      std::fprintf(stderr, "%s: %s\n", logPath_.c_str(), qfn::SystemErrorText(error).c_str());
    return false;
  }
  logOpen_ = true;
  const std::time_t seconds = std::time(nullptr);
  std::tm now{};
  ::localtime_r(&seconds, &now);
  WriteLog(Stamp("%A, %b %d, %Y", now));
  WriteLog(Stamp("  at %H:%M:%S\n\n", now));
  return true;
}

bool CWarehouseConfig::WriteLog(const std::string& line) {
  if (!logOpen_ || !log_) return false;
  std::string text;
  text.reserve(line.size() + 8);
  for (char c : line) {
    if (c == '\n') text += '\r';
    text += c;
  }
  std::fwrite(text.data(), 1, text.size(), log_.get());
  std::fflush(log_.get());
  return true;
}

void CWarehouseConfig::CloseLog() {
  log_.reset();
  logOpen_ = false;
}

}  // namespace svcwarehouse
