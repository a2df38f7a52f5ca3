// The file system of production: descriptors, pread/pwrite, fdatasync and flock locks.
// The lock is an open-file-description lock (flock), never a classic fcntl lock, which the
// process would lose as soon as any descriptor of the file closes.
//
// What an open for writing reaches is the store's own file (qfn::OpenOwnerOnlyDescriptor):
// never through a link (a link planted at a name the store writes is refused, and nothing
// is written through it), a regular file (a FIFO or a device is refused without waiting on
// it), owned by this process's user, and readable by that user alone. A file is made with
// O_EXCL; an existing one with a looser mode is given the owner-only mode, traced.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "file_system.h"
#include "qfn/owner_only_file.h"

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

// A read-only open takes a regular file only: a FIFO is refused without waiting on it.
int OpenForReading(const std::string& name) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!regular || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int error = regular ? errno : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& name, OpenKind kind) override {
    int fd = -1;
    switch (kind) {
      case OpenKind::kReadOnly:
        fd = OpenForReading(name);
        break;
      case OpenKind::kReadWrite:
        fd = qfn::OpenOwnerOnlyDescriptor(name.c_str(), O_RDWR);
        break;
      case OpenKind::kCreate:
        fd = qfn::OpenOwnerOnlyDescriptor(name.c_str(), O_WRONLY | O_CREAT);
        break;
    }
    if (fd < 0) return nullptr;
    // Reads of the store's own files need not touch their access times (a file of another
    // user keeps them: the kernel refuses the flag there, and the open goes on).
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status | O_NOATIME);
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

  uint32_t BootTag() override {
    static const uint32_t tag = ReadBootTag();
    return tag;
  }

 private:
  // The kernel's boot id, folded into 32 bits (never 0); 0 when it cannot be read.
  static uint32_t ReadBootTag() {
    char text[64] = {};
    int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return 0;
    uint32_t hash = 2166136261u;
    for (ssize_t i = 0; i < got && text[i] != '\n'; ++i) {
      hash ^= static_cast<uint8_t>(text[i]);
      hash *= 16777619u;
    }
    return hash != 0 ? hash : 1;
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
