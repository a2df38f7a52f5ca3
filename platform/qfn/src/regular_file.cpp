#include "qfn/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qfn {

int OpenRegularFile(const std::string& path, LinkRule links) {
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (links == LinkRule::kRefuse) flags |= O_NOFOLLOW;
  int fd = open(path.c_str(), flags);
  if (fd < 0) return -1;
  struct stat status {};
  bool known = fstat(fd, &status) == 0;
  if (!known || !S_ISREG(status.st_mode)) {
    int error = known ? EINVAL : errno;
    close(fd);
    errno = error;
    return -1;
  }
  // A regular file never blocks; the flag goes so that readers see plain semantics.
  int mode = fcntl(fd, F_GETFL);
  if (mode >= 0) fcntl(fd, F_SETFL, mode & ~O_NONBLOCK);
  return fd;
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

}  // namespace qfn
