// Locks: a three-state futex mutex (0 free, 1 held, 2 held with waiters) in the first word.
#include <atomic>

#include "qfn/bss1.h"
#include "qfn/futex.h"

extern "C" void BSS1_InitializeLock(BSS1_Lock* lock) {
  lock->word = 0;
  lock->reserved = 0;
}

extern "C" void BSS1_GetLock(BSS1_Lock* lock) {
  std::atomic_ref<uint32_t> word(lock->word);
  uint32_t state = 0;
  if (word.compare_exchange_strong(state, 1, std::memory_order_acquire)) return;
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

extern "C" void BSS1_DestroyLock(BSS1_Lock* lock) {
  // The futex word holds nothing to free, and resetting it would break a lock still taken:
  // process blocks are closed at exit while threads that are still ending take their locks,
  // and a holder's release must still hand the lock on to its waiters.
  (void)lock;
}
