#include "qfn/locked_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "qfn/file_lock.h"
#include "qfn/file_replace.h"
#include "qfn/regular_file.h"

namespace qfn {

namespace {

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);  // also ends the lock
  }
};

}  // namespace

int UpdateLockedFile(const std::string& path, const LockedFileOptions& options,
                     const std::function<int(const std::string&, std::string*)>& edit) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.lockSeconds);
  for (;;) {
    Descriptor file;
    // A FIFO, a device or a link planted at the path is refused, never waited on.
    file.fd = OpenRegularFile(path, LinkRule::kRefuse);
    if (file.fd < 0) return errno;
    struct stat opened {};
    if (fstat(file.fd, &opened) != 0) return errno;
    if (int locked = LockFileBefore(file.fd, FileLockKind::kExclusive, deadline); locked != 0)
      return locked;
    // Another writer may have replaced the file while this one waited: its lock was on
    // the file that is now the backup.
    struct stat now {};
    if (lstat(path.c_str(), &now) != 0 || !SameFile(now, opened)) {
      if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
      continue;
    }
    std::string current;
    if (int read = ReadToEnd(file.fd, options.maxBytes, &current); read != 0) return read;
    std::string next;
    if (int edited = edit(current, &next); edited != 0) return edited;
    if (!options.backup.empty()) {
      unlink(options.backup.c_str());
      if (link(path.c_str(), options.backup.c_str()) != 0) return errno;
    }
    return ReplaceFile(path, next, options.mode);
  }
}

}  // namespace qfn
