#include "svcfiles/file_time.h"

#include <sys/stat.h>
#include <unicode/fmtable.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "langkit/langkit.h"
#include "qfn/regular_file.h"

namespace svcfiles {

namespace {

constexpr int64_t kIntervalsPerSecond = 10000000;

// The descriptor of a regular file at path, closed when it goes.
class ReadableFile {
 public:
  explicit ReadableFile(const std::string& path) : fd_(qfn::OpenRegularFile(path)) {}
  ~ReadableFile() {
    if (fd_ >= 0) close(fd_);
  }
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  bool Stat(struct stat* status) const { return fd_ >= 0 && fstat(fd_, status) == 0; }

 private:
  int fd_;
};

FileTime FromTimespec(const timespec& when) {
  int64_t seconds = static_cast<int64_t>(when.tv_sec) + kFileTimeEpochSeconds;
  // A time before 1601 has no file time.
  if (seconds < 0) return {};
  return FileTime::FromValue(static_cast<uint64_t>(seconds) * kIntervalsPerSecond +
                             static_cast<uint64_t>(when.tv_nsec) / 100);
}

}  // namespace

bool GetFileWriteTime(const std::string& path, FileTime* time) {
  *time = {};
  ReadableFile file(path);
  struct stat status {};
  if (!file.Stat(&status)) return false;
  *time = FromTimespec(status.st_mtim);
  return true;
}

std::string FormatFileTime(const std::string& path) {
  FileTime time;
  GetFileWriteTime(path, &time);
  time_t seconds = static_cast<time_t>(static_cast<int64_t>(time.Value() / kIntervalsPerSecond) -
                                       kFileTimeEpochSeconds);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  // Back through the local wall-clock time, daylight saving decided for that date.
  local.tm_isdst = -1;
  errno = 0;
  time_t wallClock = mktime(&local);
  if (wallClock == static_cast<time_t>(-1) && errno != 0) return {};
  icu::Formattable date(static_cast<UDate>(wallClock) * 1000.0, icu::Formattable::kIsDate);
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  Format(u"{0, date}", &date, 1, text, status);
  std::string utf8;
  return text.toUTF8String(utf8);
}

uint64_t GetFileLength(const std::string& path) {
  ReadableFile file(path);
  struct stat status {};
  if (!file.Stat(&status) || status.st_size < 0) return 0;
  return static_cast<uint64_t>(status.st_size);
}

}  // namespace svcfiles
