// Log and report files that may hold operational detail are made readable by their owner
// only, whatever the process's umask: the one way the suite opens such a file for writing.
// Header-only, so that a library outside the suite (the API client) may use it too.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Writes an error line of the basic services' trace about what OpenOwnerOnly refused or
// changed (defined by libqfn; where it is not loaded, nothing is traced).
extern "C" void QFN_TraceOwnerOnly(const char* line) __attribute__((weak));

namespace qfn {

namespace owner_only_detail {

template <typename... Values>
void Trace(const char* format, const char* path, Values... values) {
  if (QFN_TraceOwnerOnly == nullptr) return;
  char line[512];
  std::snprintf(line, sizeof line, format, path, values...);
  QFN_TraceOwnerOnly(line);
}

inline int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Whether the file just opened may be used; false with errno set.
inline bool Acceptable(int fd, const char* path, bool existing_for_writing) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    Trace("%s is not a regular file (mode %o): not opened", path,
          static_cast<unsigned>(st.st_mode));
    errno = EINVAL;
    return false;
  }
  if (!existing_for_writing) return true;
  if (st.st_uid != ::geteuid()) {
    Trace("%s belongs to user %u, not to this process's: not opened for writing", path,
          static_cast<unsigned>(st.st_uid));
    errno = EPERM;
    return false;
  }
  const mode_t mode = st.st_mode & 07777;
  if ((mode & 077) != 0) {
    if (::fchmod(fd, mode & 0700) != 0) return false;
    Trace("mode of %s changed from %o to %o, readable by its owner only", path,
          static_cast<unsigned>(mode), static_cast<unsigned>(mode & 0700));
  }
  return true;
}

}  // namespace owner_only_detail

// Opens path for the access of flags (O_RDONLY, O_WRONLY or O_RDWR), never following a
// link at the name, and only when it is a regular file (a FIFO or a device is refused
// without waiting on it). With O_CREAT a missing file is made with O_EXCL and mode 0600;
// an existing file opened for writing must belong to this process's user, and one with a
// looser mode is made owner-only (both traced). O_TRUNC empties an existing file once these
// checks passed; O_APPEND is kept. The descriptor (close-on-exec), or -1 with errno set.
inline int OpenOwnerOnlyDescriptor(const char* path, int flags) {
  using namespace owner_only_detail;
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const int access = flags & O_ACCMODE;
  // Opened without waiting, so that a FIFO at the name is refused, not waited on.
  const int open_flags = access | (flags & O_APPEND) | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  const bool create = (flags & O_CREAT) != 0;
  int fd = -1;
  bool made = false;
  if (create) {
    fd = OpenRetrying(path, open_flags | O_CREAT | O_EXCL, 0600);
    made = fd >= 0;
  }
  if (fd < 0 && (!create || errno == EEXIST)) fd = OpenRetrying(path, open_flags, 0);
  if (fd < 0) {
    if (errno == ELOOP) Trace("%s is a symbolic link: not opened", path);
    return -1;
  }
  if (!Acceptable(fd, path, access != O_RDONLY && !made) ||
      ((flags & O_TRUNC) != 0 && !made && ::ftruncate(fd, 0) != 0) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Opens path as std::fopen does for mode "w", "a" or "r" (with or without "b" and "+"),
// through OpenOwnerOnlyDescriptor: "w" creates or empties, "a" creates or appends. Null on
// failure, errno set.
inline std::FILE* OpenOwnerOnly(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const bool update = std::strchr(mode, '+') != nullptr;
  int flags = 0;
  switch (mode[0]) {
    case 'w':
      flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    case 'r':
      flags = update ? O_RDWR : O_RDONLY;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  const int fd = OpenOwnerOnlyDescriptor(path, flags);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

}  // namespace qfn
