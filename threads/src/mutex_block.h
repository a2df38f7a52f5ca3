// The mutex block behind a pthread_mutex_t.
//
// The lock word is a priority-inheritance futex: 0 when free, else the owner's
// thread id with the kernel's waiter bits. Taking and releasing a free mutex
// is one compare-and-swap in user space; only a contended mutex goes to the
// kernel, which also hands a mutex whose owner ended without unlocking it to
// the next locker instead of letting it block for good. The owner may lock
// again and must unlock as often (depth, read and written by the owner only).
#pragma once

#include <atomic>
#include <cstdint>

namespace qth {

struct QTHT_MCB {
  char eye_catcher[8];  // "QTHT_MCB", no terminator; nothing checks it
  std::atomic<std::uint32_t> word;
  std::uint32_t depth;
};

}  // namespace qth
