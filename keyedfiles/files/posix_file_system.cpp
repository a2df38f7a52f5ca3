// The file system of production: descriptors, pread/pwrite, fdatasync and flock locks.
// The lock is an open-file-description lock (flock), never a classic fcntl lock, which the
// process would lose as soon as any descriptor of the file closes.
//
// What an open for writing reaches is the store's own file: never through a link (a link
// planted at a name the store writes is refused, and nothing is written through it), a
// regular file (a FIFO or a device is refused without waiting on it), owned by this
// process's user, and readable by that user alone. A file is made with O_EXCL; an existing
// one with a looser mode is given the owner-only mode, with a notice.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "file_system.h"
#include "trace.h"

namespace qbsfiles {

namespace {

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  int64_t ReadAt(uint64_t offset, void* data, size_t size) override {
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::pread(fd_, static_cast<char*>(data) + done, size - done,
                          static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }

  int64_t WriteAt(uint64_t offset, const void* data, size_t size) override {
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::pwrite(fd_, static_cast<const char*>(data) + done, size - done,
                           static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }

  int64_t Size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
  }

  bool Truncate(uint64_t size) override { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

  bool Sync() override {
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  bool TryLock() override {
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  void Unlock() override { ::flock(fd_, LOCK_UN); }

  void Advise(AccessPattern pattern) override {
    ::posix_fadvise(
        fd_, 0, 0,
        pattern == AccessPattern::kSequential ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
  }

  int Descriptor() const override { return fd_; }

 private:
  const int fd_;
};

int OpenRetrying(const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(name.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Whether the file just opened may be used: a regular file and, when an existing file is
// opened for writing, one of this user's, made owner-only if it was not. False, errno set.
bool Acceptable(int fd, const std::string& name, bool existing_for_writing) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    KF_ERROR("%s is not a regular file: not opened", name.c_str());
    errno = EINVAL;
    return false;
  }
  if (!existing_for_writing) return true;
  if (st.st_uid != ::geteuid()) {
    KF_ERROR("%s belongs to user %d, not to this process's: not opened for writing", name.c_str(),
             static_cast<int>(st.st_uid));
    errno = EPERM;
    return false;
  }
  const mode_t mode = st.st_mode & 07777;
  if ((mode & 077) != 0) {
    if (::fchmod(fd, mode & 0700) != 0) {
      KF_ERROR("Mode %o of %s cannot be made owner-only, rc = %d", static_cast<unsigned>(mode),
               name.c_str(), errno);
      return false;
    }
    KF_NOTICE(20, "Mode of %s changed from %o to %o, readable by its owner only", name.c_str(),
              static_cast<unsigned>(mode), static_cast<unsigned>(mode & 0700));
  }
  return true;
}

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& name, OpenKind kind) override {
    // Opened without waiting, so that a FIFO found at the name is refused, not waited on.
    const int common = O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    bool made = false;
    switch (kind) {
      case OpenKind::kReadOnly:
        fd = OpenRetrying(name, common | O_RDONLY, 0);
        break;
      case OpenKind::kReadWrite:
        fd = OpenRetrying(name, common | O_RDWR | O_NOFOLLOW, 0);
        break;
      case OpenKind::kCreate:
        fd = OpenRetrying(name, common | O_WRONLY | O_NOFOLLOW | O_CREAT | O_EXCL, 0600);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = OpenRetrying(name, common | O_WRONLY | O_NOFOLLOW, 0);
        break;
    }
    if (fd < 0) {
      if (errno == ELOOP) KF_ERROR("%s is a symbolic link: not opened", name.c_str());
      return nullptr;
    }
    if (!Acceptable(fd, name, kind != OpenKind::kReadOnly && !made) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
  }

  bool Remove(const std::string& name) override { return ::unlink(name.c_str()) == 0; }

  bool Rename(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace flag: a hard link refuses an existing target
    // just the same.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    return ::unlink(from.c_str()) == 0;
  }

  bool Replace(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0;
  }

  bool Exists(const std::string& name) override {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
  }

  bool SyncDirectoryOf(const std::string& name) override {
    std::string directory = ".";
    size_t slash = name.find_last_of('/');
    if (slash == 0) {
      directory = "/";
    } else if (slash != std::string::npos) {
      directory = name.substr(0, slash);
    }
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
  }
};

PosixFileSystem& Posix() {
  static PosixFileSystem* posix = new PosixFileSystem;
  return *posix;
}

std::atomic<FileSystem*> installed{nullptr};

}  // namespace

FileSystem& CurrentFileSystem() {
  FileSystem* fs = installed.load(std::memory_order_acquire);
  return fs != nullptr ? *fs : Posix();
}

FileSystem* InstallFileSystem(FileSystem* fs) {
  FileSystem* previous = installed.exchange(fs, std::memory_order_acq_rel);
  return previous != nullptr ? previous : &Posix();
}

}  // namespace qbsfiles
