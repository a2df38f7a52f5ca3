#include "qfn/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qfn {

namespace {

constexpr size_t kReadChunk = 64 * 1024;

// Opens path with flags and without waiting, and keeps the descriptor only for a regular file.
int OpenRegular(const std::string& path, int flags) {
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  struct stat status {};
  bool known = fstat(fd, &status) == 0;
  if (!known || !S_ISREG(status.st_mode)) {
    int error = known ? EINVAL : errno;
    close(fd);
    errno = error;
    return -1;
  }
  // A regular file never blocks; the flag goes so that its users see plain semantics.
  int mode = fcntl(fd, F_GETFL);
  if (mode >= 0) fcntl(fd, F_SETFL, mode & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int OpenRegularFile(const std::string& path, LinkRule links) {
  return OpenRegular(path, O_RDONLY | (links == LinkRule::kRefuse ? O_NOFOLLOW : 0));
}

int OpenRegularFileToAppend(const std::string& path, Absent absent) {
  return OpenRegular(path, O_WRONLY | O_APPEND | (absent == Absent::kCreate ? O_CREAT : 0));
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FILE* OpenRegularStream(const std::string& path, LinkRule links) {
  int fd = OpenRegularFile(path, links);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

FILE* OpenRegularStream(const char* path, LinkRule links) {
  if (path == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  return OpenRegularStream(std::string(path), links);
}

int ReadToEnd(int fd, size_t most, std::string* out) {
  for (;;) {
    const size_t had = out->size();
    if (had >= most) {
      // Full: one byte more tells a file of exactly most bytes from a longer one.
      char probe = 0;
      ssize_t n = 0;
      do n = read(fd, &probe, 1);
      while (n < 0 && errno == EINTR);
      if (n < 0) return errno;
      return n == 0 ? 0 : EFBIG;
    }
    const size_t room = std::min(kReadChunk, most - had);
    out->resize(had + room);
    const ssize_t n = read(fd, out->data() + had, room);
    if (n < 0) {
      const int error = errno;
      out->resize(had);
      if (error == EINTR) continue;
      return error;
    }
    out->resize(had + static_cast<size_t>(n));
    if (n == 0) return 0;
  }
}

int ReadRegularFile(const std::string& path, size_t most, std::string* out) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return errno;
  const int error = ReadToEnd(fd, most, out);
  close(fd);
  errno = error;
  return error;
}

}  // namespace qfn
