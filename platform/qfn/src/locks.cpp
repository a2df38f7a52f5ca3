// Locks: a three-state futex mutex (0 free, 1 held, 2 held with waiters) in the first word.
#include <atomic>

#include "qfn/bss1.h"
#include "qfn/futex.h"
#include "qfn/spin_wait.h"

extern "C" void BSS1_InitializeLock(BSS1_Lock* lock) {
  lock->word = 0;
  lock->reserved = 0;
}

namespace {

// Rounds a contended taker waits for the holder before it sleeps. The locks guard a few
// loads and stores; a holder running on another CPU lets go within a few hundred
// cycles, while a sleep costs a system call on each side, and the release that follows
// another. A holder that was preempted is not waited for long.
constexpr int kSpinRounds = 100;

}  // namespace

extern "C" void BSS1_GetLock(BSS1_Lock* lock) {
  std::atomic_ref<uint32_t> word(lock->word);
  uint32_t state = 0;
  if (word.compare_exchange_strong(state, 1, std::memory_order_acquire)) return;
  // Taken: while nobody sleeps on it, the holder is given a moment to let go.
  const int rounds = qfn::SpinPays() ? kSpinRounds : 0;
  for (int round = 0; round < rounds && state == 1; ++round) {
    qfn::Relax();
    state = word.load(std::memory_order_relaxed);
    if (state == 0 && word.compare_exchange_strong(state, 1, std::memory_order_acquire)) return;
  }
  // Contended: mark waiters and sleep until the holder hands over.
  if (state != 2) state = word.exchange(2, std::memory_order_acquire);
  while (state != 0) {
    qfn::FutexWait(&lock->word, 2);
    state = word.exchange(2, std::memory_order_acquire);
  }
}

extern "C" void BSS1_ReleaseLock(BSS1_Lock* lock) {
  std::atomic_ref<uint32_t> word(lock->word);
  if (word.exchange(0, std::memory_order_release) == 2) qfn::FutexWake(&lock->word, 1);
}

bool qfn::Lock::try_lock() {
  std::atomic_ref<uint32_t> word(lock_.word);
  uint32_t state = 0;
  return word.compare_exchange_strong(state, 1, std::memory_order_acquire);
}

extern "C" void BSS1_DestroyLock(BSS1_Lock* lock) {
  // The futex word holds nothing to free, and resetting it would break a lock still taken:
  // process blocks are closed at exit while threads that are still ending take their locks,
  // and a holder's release must still hand the lock on to its waiters.
  (void)lock;
}
