// Whole-file replacement through a temporary file and a rename.
//
// The temporary is an unnamed file of the target's directory (O_TMPFILE) while it is
// written, so a writer killed before its rename leaves nothing behind; it gets the name
// "<path>.XXXXXX" only for the moment between its link and the rename. Its writer holds an
// advisory lock on it for its whole life: a temporary of that name nobody holds a lock on
// belongs to a writer that died (or to a file system without unnamed files, where the
// temporary is named from the start) and is removed by the next replacement of the path.
#include "qfn/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>

#include "qfn/file_lock.h"
#include "qfn/regular_file.h"

namespace qfn {

namespace {

constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kRandomPart = 6;  // as mkstemp's "XXXXXX"
constexpr int kLinkAttempts = 100;
// The most a new temporary waits for its own lock (then EWOULDBLOCK).
constexpr std::chrono::seconds kTemporaryLockWait{1};

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(); }
  int get() const { return fd_; }
  // The close's own result, for the file whose data must have reached the disk.
  int Reset(int fd = -1) {
    int result = fd_ >= 0 ? close(fd_) : 0;
    fd_ = fd;
    return result;
  }

 private:
  int fd_;
};

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

bool IsTemporaryName(std::string_view name, const std::string& base) {
  if (name.size() != base.size() + 1 + kRandomPart || name.substr(0, base.size()) != base ||
      name[base.size()] != '.')
    return false;
  return name.find_first_not_of(kNameCharacters, base.size() + 1) == std::string_view::npos;
}

// One leftover: a regular file of this user that no writer holds. Nothing else of the
// name is opened (no FIFO or device can hold the caller), and a file swapped in under the
// name meanwhile is left as it is.
void RemoveWhenAbandoned(int directory, const char* name) {
  struct stat named {};
  if (fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
      named.st_uid != geteuid())
    return;
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  Descriptor fd(openat(directory, name, O_RDONLY | flags));
  if (fd.get() < 0) fd.Reset(openat(directory, name, O_WRONLY | flags));
  struct stat opened {};
  if (fd.get() < 0 || fstat(fd.get(), &opened) != 0 || !SameFile(named, opened)) return;
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // its writer still runs
  struct stat now {};
  if (fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened))
    unlinkat(directory, name, 0);
}

void RemoveLeftovers(int directory, const std::string& base) {
  int listed = dup(directory);
  if (listed < 0) return;
  std::unique_ptr<DIR, DirectoryCloser> entries(fdopendir(listed));
  if (!entries) {
    close(listed);
    return;
  }
  while (const dirent* entry = readdir(entries.get()))
    if (IsTemporaryName(entry->d_name, base)) RemoveWhenAbandoned(directory, entry->d_name);
}

bool RandomName(const std::string& base, std::string* name) {
  unsigned char bytes[kRandomPart];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
  *name = base + ".";
  for (unsigned char byte : bytes)
    name->push_back(kNameCharacters[byte % (sizeof kNameCharacters - 1)]);
  return true;
}

int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// The unnamed file linked into the directory under a fresh temporary name.
int LinkUnnamed(int fd, int directory, const std::string& base, std::string* name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kLinkAttempts; ++attempt) {
    if (!RandomName(base, name)) return errno != 0 ? errno : EIO;
    if (linkat(AT_FDCWD, self.c_str(), directory, name->c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

int ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
  const size_t slash = path.find_last_of('/');
  const std::string directoryPath = slash == std::string::npos ? "."
                                    : slash == 0               ? "/"
                                                               : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return EISDIR;
  Descriptor directory(open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return errno;
  RemoveLeftovers(directory.get(), base);

  std::string temporary;  // the temporary's name once it has one
  Descriptor fd(openat(directory.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 07777));
  const bool unnamed = fd.get() >= 0;
  if (!unnamed) {
    // A file system without unnamed files: the temporary is named from the start.
    std::string pattern = path + ".XXXXXX";
    fd.Reset(mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) return errno != 0 ? errno : EIO;
    temporary = pattern.substr(pattern.size() - base.size() - 1 - kRandomPart);
  }
  // Nobody else knows the new file yet, save a replacement that looks at leftovers in the
  // instant before this lock: it holds the lock for a few calls, never for long.
  int error = LockFileBefore(fd.get(), FileLockKind::kExclusive,
                             std::chrono::steady_clock::now() + kTemporaryLockWait);
  if (error == 0 && fchmod(fd.get(), mode) != 0) error = errno;
  if (error == 0) error = WriteAll(fd.get(), bytes);
  if (error == 0 && fsync(fd.get()) != 0) error = errno;
  if (error == 0 && unnamed) error = LinkUnnamed(fd.get(), directory.get(), base, &temporary);
  if (error == 0 &&
      renameat(directory.get(), temporary.c_str(), directory.get(), base.c_str()) != 0)
    error = errno;
  if (error != 0) {
    if (!temporary.empty()) unlinkat(directory.get(), temporary.c_str(), 0);
    return error;
  }
  // The rename itself reaches the disk with the directory; the lock ends with the file.
  fsync(directory.get());
  fd.Reset();
  return 0;
}

}  // namespace qfn
