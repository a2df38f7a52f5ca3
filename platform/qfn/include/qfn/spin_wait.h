// Brief busy waits, for a peer on another CPU that answers within microseconds: a sleep
// and its wake-up cost a system call on each side and the sleeper's return to a CPU,
// several times what the peer's answer takes.
#pragma once

#include <chrono>

namespace qfn {

// Tells the CPU that the caller spins, so that it saves power and lets a sibling hardware
// thread run meanwhile.
inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

// Whether a brief busy wait can pay for the calling thread: only while it may run on more
// than one CPU. On a single CPU the peer it waits for cannot run until it stops waiting,
// so each round is lost. Looked up again every so often, as a thread may be moved.
bool SpinPays();

// Spins until ready() holds or `limit` has passed; whether ready() held. The clock is
// read every few rounds only. On a single CPU it only looks once.
template <typename Ready>
bool SpinUntil(Ready&& ready, std::chrono::nanoseconds limit) {
  if (ready()) return true;
  if (!SpinPays()) return false;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (unsigned round = 1;; ++round) {
    Relax();
    if (ready()) return true;
    if (round % 64 == 0 && std::chrono::steady_clock::now() >= end) return false;
  }
}

}  // namespace qfn
