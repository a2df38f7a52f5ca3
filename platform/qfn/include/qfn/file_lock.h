// Waiting for an advisory file lock that other processes also take, within a deadline: a
// holder that does not go on (stopped with SIGSTOP or Ctrl-Z, held in a debugger) keeps a
// waiter no longer than that. The suite's one way of waiting for such a lock; the kernel's
// blocking wait has no end of its own.
#pragma once

#include <chrono>

namespace qfn {

enum class FileLockKind {
  kShared,       // flock LOCK_SH, held by the open file
  kExclusive,    // flock LOCK_EX, held by the open file
  kRecordWrite,  // an fcntl write lock on the whole file, held by the process
};

// Takes the lock on fd: tried at once, then again after pauses that grow to 16 ms until
// the deadline (one that has passed already gives one try). 0 once it is held;
// EWOULDBLOCK when another holder kept it to the deadline; another errno when the file
// takes no lock of the kind (EBADF, ENOLCK, EINVAL, ...).
int LockFileBefore(int fd, FileLockKind kind, std::chrono::steady_clock::time_point deadline);

}  // namespace qfn
