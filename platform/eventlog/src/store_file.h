// The files of one log in the store: the lock that orders writers (and keeps readers
// from seeing a log half rewritten), and line-wise reading of the store file at byte
// offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qevt::detail {

// The store directory of the settings.
std::string StoreDirectory();

// A file lock on "<log>.lock" beside the store file, held for the object's life and waited
// for kStoreLockWait at most. A directory that cannot hold the lock file, or another
// process that holds the lock past the wait (stopped, in a debugger), leaves the object
// unlocked (locked() false); the trace says the latter once per stall.
class StoreLock {
 public:
  StoreLock(const std::string& store_path, bool exclusive);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// An open store file (a descriptor owned by the object).
class StoreFile {
 public:
  StoreFile(const std::string& path, int flags);
  // Takes over an open descriptor (-1: none).
  explicit StoreFile(int fd);
  ~StoreFile();
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  uint64_t size() const;

  // The line starting at offset (without its line end) and the offset after it. A line
  // over the record limit comes back empty with damaged set; the last line needs no line
  // end. False at the end of the file or on a read error.
  bool LineAt(uint64_t offset, std::string_view* line, uint64_t* next, bool* damaged);
  // The offset of the line following the one that holds offset (size() at the end).
  uint64_t NextLineStart(uint64_t offset);
  // The number of the first record at or after offset whose line is sound, with the
  // offset of that line.
  std::optional<uint32_t> FirstNumberFrom(uint64_t offset, uint64_t* at);
  // The offset of the line whose text ends at end (its line end, or the file's end).
  uint64_t LineStartBefore(uint64_t end);
  // The number the last line starting with one begins with.
  std::optional<uint32_t> LastNumber();
  // Whether the file ends with a line end (true for an empty file).
  bool EndsWithLineEnd();

 private:
  // Makes the bytes [offset, offset + length) (as far as the file goes) available in the
  // buffer; the view of what could be read.
  std::string_view Window(uint64_t offset, size_t length);
  // What the buffer already holds from offset on (empty when it holds nothing there).
  std::string_view Held(uint64_t offset) const;

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t filled_ = 0;
  uint64_t buffer_start_ = 0;
};

}  // namespace qevt::detail
