// Mutexes of the older API generation: 0, or -1 with errno.
#include <linux/futex.h>
#include <pthread.h>
#include <sys/single_threaded.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mutex_block.h"
#include "qfn/futex.h"
#include "qfn/spin_wait.h"
#include "qth/pthread.h"
#include "trace.h"

namespace qth {
namespace {

// The calling thread's id, read once per thread. A forked child's thread has
// a new id: the fork handler clears the copy it inherited.
__attribute__((tls_model("initial-exec"))) thread_local std::uint32_t cached_thread_id = 0;

void ForgetThreadId() { cached_thread_id = 0; }

[[gnu::noinline, gnu::cold]] std::uint32_t ReadThreadId() noexcept {
  static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetThreadId) == 0;
  (void)registered;
  cached_thread_id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
  return cached_thread_id;
}

// ThreadSanitizer sees the mutex word's atomic operations but not a hand-over made by
// the kernel (a priority-inheritance futex): such a take and give are told to it as an
// acquire and a release of the word, so that what the mutex guards is seen as ordered.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
inline void SeenTaken(QTHT_MCB* block) { __tsan_acquire(&block->word); }
inline void SeenGiven(QTHT_MCB* block) { __tsan_release(&block->word); }
#else
inline void SeenTaken(QTHT_MCB*) {}
inline void SeenGiven(QTHT_MCB*) {}
#endif

inline std::uint32_t ThreadId() {
  const std::uint32_t id = cached_thread_id;
  return id != 0 ? id : ReadThreadId();
}

std::uint32_t OwnerOf(std::uint32_t word) { return word & FUTEX_TID_MASK; }

// The kernel found no live thread under the owner id in the word: the owner
// ended holding the mutex. The caller takes it over; of several callers that
// race for it, one wins and the others try again. Nobody sleeps on a word with
// a dead owner, so no waiter is lost when the word becomes the caller's id.
bool TakeOverAbandoned(QTHT_MCB* block, std::uint32_t self) {
  std::uint32_t seen = block->word.load(std::memory_order_relaxed);
  if (seen == 0 || OwnerOf(seen) == self) return false;
  return block->word.compare_exchange_strong(seen, self, std::memory_order_acquire);
}

// A lock or trylock beyond the fast path. 0 when the caller now owns the
// mutex for the first time, EBUSY (trylock only) when another thread holds
// it, or the error of the kernel's wait.
int TakeFromKernel(QTHT_MCB* block, std::uint32_t self, bool try_only) {
  for (;;) {
    std::uint32_t expected = 0;
    if (block->word.compare_exchange_strong(expected, self, std::memory_order_acquire)) return 0;
    if (qfn::FutexLockPi(&block->word, try_only) == 0) {
      return 0;
    }
    const int error = errno;
    if (error == ESRCH) {
      if (TakeOverAbandoned(block, self)) return 0;
      continue;
    }
    // A trylock of a held mutex gets EWOULDBLOCK (EAGAIN); a lock gets EAGAIN
    // while the owner is still ending, and tries again.
    if (try_only && (error == EAGAIN || error == EBUSY)) return EBUSY;
    if (error == EINTR || error == EAGAIN) continue;
    return error;
  }
}

// The kernel's errors stay inside: errno is set only for what the caller fails with.
[[gnu::noinline]] int TakeContended(QTHT_MCB* block, std::uint32_t self, bool try_only) noexcept {
  const int caller_errno = errno;
  const int result = TakeFromKernel(block, self, try_only);
  errno = caller_errno;
  return result;
}

// Rounds a lock of a held mutex waits for its holder before it asks the kernel. Most
// holds are a few loads and stores, or a signal, and a holder on another CPU lets go
// within a few hundred cycles; the kernel's lock costs a call on each side, the
// holder's unlock then being one too. Nobody is waited for once a waiter sleeps in the
// kernel: the kernel hands the mutex on in turn.
constexpr int kSpinRounds = 100;

// True when the caller took the mutex while it spun.
bool TakeWhileSpinning(QTHT_MCB* block, std::uint32_t self) {
  if (!qfn::SpinPays()) return false;
  for (int round = 0; round < kSpinRounds; ++round) {
    qfn::Relax();
    std::uint32_t seen = block->word.load(std::memory_order_relaxed);
    if ((seen & FUTEX_WAITERS) != 0) return false;
    if (seen == 0 && block->word.compare_exchange_strong(seen, self, std::memory_order_acquire))
      return true;
  }
  return false;
}

// While the process has one thread, nothing can take a mutex between a load and a store
// of its word, so a free mutex is taken and given without a locked instruction, as the
// C library does for its own. The C library clears the flag before a second thread
// starts, and a word left by a thread of the parent of a fork is not free: the usual path
// takes it over.
inline bool SingleThreaded() { return __libc_single_threaded != 0; }

// Lock and trylock: 0, or the reason the caller does not own the mutex. A free
// or own mutex costs no call.
inline int Take(QTHT_MCB* block, bool try_only) {
  const std::uint32_t self = ThreadId();
  if (SingleThreaded() && block->word.load(std::memory_order_relaxed) == 0) {
    block->word.store(self, std::memory_order_relaxed);
    block->depth = 1;
    return 0;
  }
  std::uint32_t expected = 0;
  if (block->word.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
    block->depth = 1;
    return 0;
  }
  if (OwnerOf(expected) == self) {
    ++block->depth;
    return 0;
  }
  if (!try_only && TakeWhileSpinning(block, self)) {
    block->depth = 1;
    return 0;
  }
  const int error = TakeContended(block, self, try_only);
  if (error == 0) {
    SeenTaken(block);
    block->depth = 1;
  }
  return error;
}

// Waiters are queued in the kernel: it hands the mutex to the first of them.
[[gnu::noinline]] void GiveToWaiter(QTHT_MCB* block) noexcept {
  const int caller_errno = errno;
  while (qfn::FutexUnlockPi(&block->word) != 0 && errno == EINTR) {
  }
  errno = caller_errno;
}

// 0, or EPERM when the caller does not own the mutex.
inline int Give(QTHT_MCB* block) {
  const std::uint32_t self = ThreadId();
  if (OwnerOf(block->word.load(std::memory_order_relaxed)) != self) return EPERM;
  if (--block->depth != 0) return 0;
  if (SingleThreaded() && block->word.load(std::memory_order_relaxed) == self) {
    block->word.store(0, std::memory_order_relaxed);
    return 0;
  }
  std::uint32_t expected = self;
  if (!block->word.compare_exchange_strong(expected, 0, std::memory_order_release)) {
    SeenGiven(block);
    GiveToWaiter(block);
  }
  return 0;
}

}  // namespace

int pthread_mutex_init(pthread_mutex_t* mutex, const void* /*attributes*/) {
  RAS1_FUNCTION(detail::kComponent);
  if (mutex == nullptr) QTH_FAIL(EINVAL);
  *mutex = nullptr;
  void* raw = std::calloc(1, sizeof(QTHT_MCB));
  if (raw == nullptr) QTH_FAIL(ENOMEM);
  auto* block = new (raw) QTHT_MCB{};
  std::memcpy(block->eye_catcher, "QTHT_MCB", sizeof block->eye_catcher);
  *mutex = block;
  RAS1_RETURN(0);
}

int pthread_mutex_destroy(pthread_mutex_t* mutex) {
  RAS1_FUNCTION(detail::kComponent);
  if (mutex == nullptr || *mutex == nullptr) QTH_FAIL(EINVAL);
  QTHT_MCB* block = *mutex;
  *mutex = nullptr;
  // A mutex held by another thread cannot be closed: that thread would later
  // unlock freed memory. The block then stays allocated. The caller's own
  // holds (and a hold of an owner that ended) go with the block.
  if (Take(block, true) != 0) QTH_FAIL(EAGAIN);
  block->depth = 1;
  Give(block);
  block->~QTHT_MCB();
  std::free(block);
  RAS1_RETURN(0);
}

namespace {

// Whether a call may skip the trace's entry and exit frame: they are not traced now.
inline bool Untraced(RAS1_EPB* block) { return !(qfn::RAS1_Level(block) & RAS1_ENTRYEXIT); }

// A free mutex taken by the caller; false when it is held (by anyone) or not valid.
inline bool TakeFree(pthread_mutex_t* mutex) {
  if (mutex == nullptr || *mutex == nullptr) return false;
  QTHT_MCB* block = *mutex;
  if (SingleThreaded()) {
    if (block->word.load(std::memory_order_relaxed) != 0) return false;
    block->word.store(ThreadId(), std::memory_order_relaxed);
  } else {
    std::uint32_t expected = 0;
    if (!block->word.compare_exchange_strong(expected, ThreadId(), std::memory_order_acquire))
      return false;
  }
  block->depth = 1;
  return true;
}

// The caller's single hold given back while nobody waits; false for anything else.
inline bool GiveUncontended(pthread_mutex_t* mutex) {
  if (mutex == nullptr || *mutex == nullptr) return false;
  QTHT_MCB* block = *mutex;
  const std::uint32_t self = ThreadId();
  if (block->depth != 1 || block->word.load(std::memory_order_relaxed) != self) return false;
  block->depth = 0;
  if (SingleThreaded()) {
    block->word.store(0, std::memory_order_relaxed);
    return true;
  }
  std::uint32_t expected = self;
  if (block->word.compare_exchange_strong(expected, 0, std::memory_order_release)) return true;
  block->depth = 1;  // a waiter came: the full path gives the mutex to it
  return false;
}

// The full lock and unlock, traced under the caller's block.
[[gnu::noinline]] int TracedLock(RAS1_EPB* caller, pthread_mutex_t* mutex) {
  RAS1_EPB& RAS1__EPB_ = *caller;
  ::qfn::TraceFlow RAS1__flow_(caller, __LINE__);
  if (mutex == nullptr || *mutex == nullptr) QTH_FAIL(EINVAL);
  if (int result = Take(*mutex, false); result != 0) {
    RAS1_TRACE(detail::kTraceError, "QTH_LockMutex(0x%X)\n", static_cast<unsigned>(result));
    QTH_FAIL(EAGAIN);
  }
  RAS1_RETURN(0);
}

[[gnu::noinline]] int TracedUnlock(RAS1_EPB* caller, pthread_mutex_t* mutex) {
  RAS1_EPB& RAS1__EPB_ = *caller;
  ::qfn::TraceFlow RAS1__flow_(caller, __LINE__);
  if (mutex == nullptr || *mutex == nullptr) QTH_FAIL(EINVAL);
  if (Give(*mutex) != 0) QTH_FAIL(EAGAIN);
  RAS1_RETURN(0);
}

}  // namespace

// A free mutex is taken, and a single hold given back, without the trace's entry and
// exit frame while those are not traced: the uncontended case costs what the C library's
// does. Everything else, and every call while entry and exit are traced, takes the full
// path.
int pthread_mutex_lock(pthread_mutex_t* mutex) {
  RAS1_DECLARE(detail::kComponent);
  if (Untraced(&RAS1__EPB_) && TakeFree(mutex)) return 0;
  return TracedLock(&RAS1__EPB_, mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  RAS1_FUNCTION(detail::kComponent);
  if (mutex == nullptr || *mutex == nullptr) QTH_FAIL(EINVAL);
  if (Take(*mutex, true) != 0) QTH_FAIL(EBUSY);
  RAS1_RETURN(0);
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
  RAS1_DECLARE(detail::kComponent);
  if (Untraced(&RAS1__EPB_) && GiveUncontended(mutex)) return 0;
  return TracedUnlock(&RAS1__EPB_, mutex);
}

}  // namespace qth
