// Another process that takes an advisory lock on a file, as a program of the suite that
// shares the file would, and is then stopped while it holds it (as Ctrl-Z or a debugger
// stops one): for the tests of the waits that must not follow it. Destroying the holder
// kills it, which frees the lock.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qtest {

class StoppedLockHolder {
 public:
  enum Kind { kFlockShared, kFlockExclusive, kRecordWrite };

  StoppedLockHolder(const std::string& path, Kind kind) {
    int ready[2];
    if (pipe(ready) != 0) {
      error_ = "no pipe";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || !Take(fd, kind) || write(ready[1], "L", 1) != 1) _exit(1);
      raise(SIGSTOP);
      _exit(0);
    }
    close(ready[1]);
    if (pid_ < 0) {
      close(ready[0]);
      error_ = "no fork";
      return;
    }
    pollfd locked{ready[0], POLLIN, 0};
    char byte = 0;
    if (poll(&locked, 1, 30000) != 1 || read(ready[0], &byte, 1) != 1)
      error_ = "the holder did not take the lock of " + path;
    close(ready[0]);
    int status = 0;
    if (error_.empty() && (waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status)))
      error_ = "the holder did not stop";
  }
  ~StoppedLockHolder() { Release(); }
  StoppedLockHolder(const StoppedLockHolder&) = delete;
  StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;

  // Empty once the holder holds the lock and is stopped; else what failed.
  const std::string& error() const { return error_; }

  // Ends the holder, which frees its lock.
  void Release() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  static bool Take(int fd, Kind kind) {
    if (kind == kRecordWrite) {
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;
      return fcntl(fd, F_SETLKW, &range) == 0;
    }
    return flock(fd, kind == kFlockShared ? LOCK_SH : LOCK_EX) == 0;
  }

  pid_t pid_ = -1;
  std::string error_;
};

}  // namespace qtest
