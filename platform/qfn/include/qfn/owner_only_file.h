// Log and report files that may hold operational detail are made readable by their owner
// only, whatever the process's umask: the one way the suite opens such a file for writing.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace qfn {

// Opens path as std::fopen does for mode "w", "a" (with or without "b") or a read mode; a
// file it creates gets mode 0600. Null on failure, errno set.
inline std::FILE* OpenOwnerOnly(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  int flags = 0;
  if (mode[0] == 'w')
    flags = O_WRONLY | O_CREAT | O_TRUNC;
  else if (mode[0] == 'a')
    flags = O_WRONLY | O_CREAT | O_APPEND;
  else
    return std::fopen(path, mode);
  if (std::strchr(mode, '+') != nullptr) flags = (flags & ~O_WRONLY) | O_RDWR;
  int fd = ::open(path, flags | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace qfn
