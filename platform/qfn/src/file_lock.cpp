#include "qfn/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace qfn {

namespace {

constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{16};

// One try without waiting: 0, EWOULDBLOCK while another holds the lock, or the errno.
int TryLock(int fd, FileLockKind kind) {
  for (;;) {
    int result = 0;
    if (kind == FileLockKind::kRecordWrite) {
      struct flock range {};
      range.l_type = F_WRLCK;
      range.l_whence = SEEK_SET;  // from 0, length 0: the whole file, however long it grows
      result = fcntl(fd, F_SETLK, &range);
    } else {
      result = flock(fd, (kind == FileLockKind::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB);
    }
    if (result == 0) return 0;
    if (errno == EINTR) continue;
    // fcntl tells a lock held elsewhere by EACCES or EAGAIN, flock by EWOULDBLOCK.
    return errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno;
  }
}

}  // namespace

int LockFileBefore(int fd, FileLockKind kind, std::chrono::steady_clock::time_point deadline) {
  std::chrono::milliseconds pause = kFirstPause;
  for (;;) {
    if (int tried = TryLock(fd, kind); tried != EWOULDBLOCK) return tried;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return EWOULDBLOCK;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestPause);
  }
}

}  // namespace qfn
