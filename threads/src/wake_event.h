// Auto-reset event that wakes one thread: the wake-up event of a thread block.
//
// Set() lets exactly one pending or future Wait() through; a successful wait
// consumes the signal. Built on a futex word so that it needs no allocation
// and cannot fail to be created. The word is 0 (not set), 1 (set) or 2 (not
// set, and the owner sleeps or is about to): Set() calls the kernel only for a
// sleeper, so a signal that comes before the wait costs no system call.
#pragma once

#include <atomic>
#include <cstdint>

namespace qth::detail {

class WakeEvent {
 public:
  WakeEvent() = default;
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  void Set();
  void Reset();

  // Set() in two steps, for a setter that must be done with memory the owner
  // frees once it runs again: Raise() sets the event and tells whether the
  // owner sleeps; Rouse() then wakes it. Until Rouse() the owner sleeps on, so
  // what the setter does in between cannot meet the woken owner.
  bool Raise();
  void Rouse();

  // Waits until set; consumes the signal.
  void Wait();

  // Waits at most `millis` milliseconds (0 only looks). True when the event
  // was set (and is now consumed), false on time-out.
  bool WaitFor(std::uint64_t millis);

 private:
  bool TryConsume();
  bool MarkSleeping();

  std::atomic<std::uint32_t> signalled_{0};
};

}  // namespace qth::detail
