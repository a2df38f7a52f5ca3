// What the choice among matching files compares: size, modification time and creation
// time of a file, read relative to the directory being scanned.
#pragma once

#include <cstdint>
#include <optional>

namespace xdpudp::file {

struct FileStatus {
  int64_t size = 0;
  int64_t modified = 0;  // seconds since the epoch
  int64_t created = 0;   // seconds since the epoch; 0 when the file system keeps none
};

// The status of name in the directory open as directoryFd (or, with -1, of the path
// name), from one statx call; creation time from STATX_BTIME only, never the inode change
// time. Nothing (errno set) when the file cannot be looked at.
std::optional<FileStatus> ReadFileStatus(int directoryFd, const char* name);

}  // namespace xdpudp::file
