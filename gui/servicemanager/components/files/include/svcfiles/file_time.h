// Times and lengths of files on this machine: the last-write time as a Windows file time,
// that time as the local date text of the current formatting language, and the length.
#pragma once

#include <cstdint>
#include <string>

namespace svcfiles {

// 100-nanosecond intervals since 1 January 1601 (UTC), kept as its two 32-bit halves as
// stored files and peers know it; zero means "unknown".
struct FileTime {
  uint32_t low = 0;
  uint32_t high = 0;

  uint64_t Value() const { return (static_cast<uint64_t>(high) << 32) | low; }
  static FileTime FromValue(uint64_t value) {
    return {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  }
  friend bool operator<(const FileTime& a, const FileTime& b) { return a.Value() < b.Value(); }
  friend bool operator==(const FileTime& a, const FileTime& b) { return a.Value() == b.Value(); }
};

// Seconds between 1 January 1601 and 1 January 1970.
inline constexpr int64_t kFileTimeEpochSeconds = 11644473600;

// The file's modification time; false and the zero time when it cannot be opened (only a
// regular file is: a FIFO or device at the path is never waited on).
bool GetFileWriteTime(const std::string& path, FileTime* time);

// The local date of the file's modification time in the ICU medium date style of the
// current formatting language ("{0, date}"); a file that cannot be opened goes on with
// the zero time. Empty when the time has no local time.
std::string FormatFileTime(const std::string& path);

// The file's length in bytes, all 64 bits of it; 0 when it cannot be opened.
uint64_t GetFileLength(const std::string& path);

}  // namespace svcfiles
