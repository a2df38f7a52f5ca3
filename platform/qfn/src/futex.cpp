/*
 * Issues the futex system call for waiting, waking and priority-inheriting locks, always on
 * process-private words. Results come back raw: -1 with the reason in errno.
 */
#include "qfn/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qfn {
namespace {

int Futex(void* word, int operation, uint32_t value, const timespec* relative) {
  return static_cast<int>(
      syscall(SYS_futex, static_cast<uint32_t*>(word), operation, value, relative, nullptr, 0));
}

}  // namespace

// Returns at once with EAGAIN when the word no longer holds expected; a null relative waits
// without limit.
int FutexWait(void* word, uint32_t expected, const timespec* relative) {
  return Futex(word, FUTEX_WAIT_PRIVATE, expected, relative);
}

int FutexWake(void* word, int count) {
  return Futex(word, FUTEX_WAKE_PRIVATE, static_cast<uint32_t>(count), nullptr);
}

int FutexLockPi(void* word, bool try_only) {
  return Futex(word, try_only ? FUTEX_TRYLOCK_PI_PRIVATE : FUTEX_LOCK_PI_PRIVATE, 0, nullptr);
}

int FutexUnlockPi(void* word) { return Futex(word, FUTEX_UNLOCK_PI_PRIVATE, 0, nullptr); }

}  // namespace qfn
