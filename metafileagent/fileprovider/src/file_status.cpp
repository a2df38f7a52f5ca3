// File status through statx, so that the creation (birth) time is the file system's own.
#include "file_status.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace xdpudp::file {

std::optional<FileStatus> ReadFileStatus(int directoryFd, const char* name) {
  struct statx status {};
  int base = directoryFd >= 0 ? directoryFd : AT_FDCWD;
  if (statx(base, name, 0, STATX_SIZE | STATX_MTIME | STATX_BTIME, &status) != 0)
    return std::nullopt;
  FileStatus result;
  result.size = static_cast<int64_t>(status.stx_size);
  result.modified = static_cast<int64_t>(status.stx_mtime.tv_sec);
  if ((status.stx_mask & STATX_BTIME) != 0)
    result.created = static_cast<int64_t>(status.stx_btime.tv_sec);
  return result;
}

}  // namespace xdpudp::file
