#include "store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "eventlog_settings.h"
#include "qevtlog/event_store.h"
#include "qfn/file_lock.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "record_line.h"

namespace qevt::detail {

namespace {

constexpr size_t kChunk = 64 * 1024;

// The locks that calls of this process found held past the wait, each with the kind
// wanted, so that the trace says it once per stall: the lock had again in that kind ends
// the stall.
class StalledLocks {
 public:
  static StalledLocks& Get() {
    static StalledLocks stalled;
    return stalled;
  }
  // True when the call is the first of a stall (and for every call once kMaxKept stalls
  // are kept: told each time rather than not at all).
  bool Begin(const std::string& path, bool exclusive) {
    std::lock_guard<std::mutex> hold(lock_);
    if (stalled_.size() >= kMaxKept) return true;
    const bool first = stalled_.insert({path, exclusive}).second;
    count_ = stalled_.size();
    return first;
  }
  void End(const std::string& path, bool exclusive) {
    if (count_ == 0) return;  // the usual case, without the mutex
    std::lock_guard<std::mutex> hold(lock_);
    stalled_.erase({path, exclusive});
    count_ = stalled_.size();
  }

 private:
  static constexpr size_t kMaxKept = 64;
  std::mutex lock_;
  std::set<std::pair<std::string, bool>> stalled_;  // guarded by lock_
  std::atomic<size_t> count_{0};                    // stalled_.size(), read without the lock
};

}  // namespace

std::string StoreDirectory() {
  const char* directory = qfn::ReadSetting(settings::kDirectory);
  return directory ? qfn::NativePath(directory) : qfn::InstallPath("logs/eventlog");
}

StoreLock::StoreLock(const std::string& store_path, bool exclusive) {
  RAS1_DECLARE("QEVT");
  const std::string path = store_path.substr(0, store_path.size() - 4) + ".lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  const int locked = qfn::LockFileBefore(
      fd_, exclusive ? qfn::FileLockKind::kExclusive : qfn::FileLockKind::kShared,
      std::chrono::steady_clock::now() + kStoreLockWait);
  StalledLocks& stalled = StalledLocks::Get();
  if (locked == 0) {
    stalled.End(path, exclusive);
    return;
  }
  ::close(fd_);
  fd_ = -1;
  if (locked == EWOULDBLOCK && stalled.Begin(path, exclusive))
    RAS1_TRACE(RAS1_ERROR, "another process has held %s for over %lld s: %s until it is free\n",
               path.c_str(), static_cast<long long>(kStoreLockWait.count()),
               exclusive ? "records of the log are not written (each write fails)"
                         : "the log is read without it");
}

StoreLock::~StoreLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

// Owner-only: a log's records (the Security log's above all) are not for every user.
StoreFile::StoreFile(const std::string& path, int flags) {
  fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
}

StoreFile::StoreFile(int fd) : fd_(fd) {}

StoreFile::~StoreFile() {
  if (fd_ >= 0) ::close(fd_);
}

uint64_t StoreFile::size() const {
  struct stat status {};
  if (fd_ < 0 || fstat(fd_, &status) != 0) return 0;
  return static_cast<uint64_t>(status.st_size);
}

std::string_view StoreFile::Window(uint64_t offset, size_t length) {
  uint64_t buffer_end = buffer_start_ + filled_;
  if (offset >= buffer_start_ && offset + length <= buffer_end)
    return std::string_view(buffer_.get() + (offset - buffer_start_), length);
  // Reads ahead a chunk at least, into a buffer that only grows (no clearing per read).
  size_t want = std::max(length, kChunk);
  if (want > capacity_) {
    buffer_.reset(new char[want]);  // not cleared: only what pread fills is read
    capacity_ = want;
  }
  filled_ = 0;
  buffer_start_ = offset;
  while (filled_ < want) {
    ssize_t got =
        pread(fd_, buffer_.get() + filled_, want - filled_, static_cast<off_t>(offset + filled_));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled_ += static_cast<size_t>(got);
  }
  return std::string_view(buffer_.get(), std::min(length, filled_));
}

std::string_view StoreFile::Held(uint64_t offset) const {
  if (offset < buffer_start_ || offset >= buffer_start_ + filled_) return {};
  size_t skip = static_cast<size_t>(offset - buffer_start_);
  return std::string_view(buffer_.get() + skip, filled_ - skip);
}

bool StoreFile::LineAt(uint64_t offset, std::string_view* line, uint64_t* next, bool* damaged) {
  *damaged = false;
  // A line that ends inside what the last read brought needs no new read: lines are read
  // one after another, each a small part of a chunk.
  std::string_view held = Held(offset);
  if (size_t end = held.find('\n'); end != std::string_view::npos) {
    *line = held.substr(0, end);
    *next = offset + end + 1;
    return true;
  }
  size_t want = kChunk;
  for (;;) {
    std::string_view window = Window(offset, want);
    if (window.empty()) return false;
    size_t end = window.find('\n');
    if (end != std::string_view::npos) {
      *line = window.substr(0, end);
      *next = offset + end + 1;
      return true;
    }
    if (window.size() < want) {  // the last line, without a line end
      *line = window;
      *next = offset + window.size();
      return true;
    }
    if (want > kMaxRecordLine) {
      *line = {};
      *damaged = true;
      *next = NextLineStart(offset + want);
      return true;
    }
    want *= 2;
  }
}

uint64_t StoreFile::NextLineStart(uint64_t offset) {
  std::string_view held = Held(offset);
  if (size_t end = held.find('\n'); end != std::string_view::npos) return offset + end + 1;
  for (;;) {
    std::string_view window = Window(offset, kChunk);
    if (window.empty()) return offset;
    size_t end = window.find('\n');
    if (end != std::string_view::npos) return offset + end + 1;
    offset += window.size();
  }
}

std::optional<uint32_t> StoreFile::FirstNumberFrom(uint64_t offset, uint64_t* at) {
  std::string_view line;
  uint64_t next = 0;
  bool damaged = false;
  while (LineAt(offset, &line, &next, &damaged)) {
    if (!damaged)
      if (std::optional<uint32_t> number = RecordNumberOfLine(line)) {
        if (at) *at = offset;
        return number;
      }
    offset = next;
  }
  return std::nullopt;
}

uint64_t StoreFile::LineStartBefore(uint64_t end) {
  while (end > 0) {
    uint64_t start = end > kChunk ? end - kChunk : 0;
    std::string_view window = Window(start, static_cast<size_t>(end - start));
    size_t at = window.rfind('\n');
    if (at != std::string_view::npos) return start + at + 1;
    end = start;
  }
  return 0;
}

std::optional<uint32_t> StoreFile::LastNumber() {
  uint64_t end = size();
  if (end > 0 && !EndsWithLineEnd()) ++end;  // the last line has no line end of its own
  // end is one past the line end of the line looked at.
  while (end > 0) {
    uint64_t start = LineStartBefore(end - 1);
    // Enough of the line for its number and the blank after it.
    std::string_view head =
        Window(start, static_cast<size_t>(std::min<uint64_t>(end - 1 - start, 16)));
    if (std::optional<uint32_t> number = RecordNumberOfLine(head)) return number;
    end = start;
  }
  return std::nullopt;
}

bool StoreFile::EndsWithLineEnd() {
  uint64_t length = size();
  if (length == 0) return true;
  std::string_view last = Window(length - 1, 1);
  return !last.empty() && last[0] == '\n';
}

}  // namespace qevt::detail
