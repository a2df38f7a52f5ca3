#include "wake_event.h"

#include <cerrno>
#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qth::detail {
namespace {

// Sleeps while the word still holds `expected`; a null time-out sleeps forever.
void FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected,
               const ::timespec* relative) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE,
            expected, relative, nullptr, 0);
}

void FutexWakeOne(std::atomic<std::uint32_t>* word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1,
            nullptr, nullptr, 0);
}

std::int64_t MonotonicNanos() {
  ::timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

void WakeEvent::Set() {
  signalled_.store(1, std::memory_order_release);
  FutexWakeOne(&signalled_);
}

void WakeEvent::Reset() { signalled_.store(0, std::memory_order_release); }

bool WakeEvent::TryConsume() {
  return signalled_.exchange(0, std::memory_order_acq_rel) != 0;
}

void WakeEvent::Wait() {
  while (!TryConsume()) FutexWait(&signalled_, 0, nullptr);
}

bool WakeEvent::WaitFor(std::uint64_t millis) {
  if (TryConsume()) return true;
  if (millis == 0) return false;

  // Waits may wake early (spurious wake-ups, signals); keep an end point on the
  // monotonic clock and sleep the remainder. Very long waits are capped so that
  // the end point cannot overflow; they still last for centuries.
  constexpr std::uint64_t kMaxMillis = std::uint64_t{INT64_MAX} / 1000000 / 2;
  if (millis > kMaxMillis) millis = kMaxMillis;
  const std::int64_t end = MonotonicNanos() + static_cast<std::int64_t>(millis) * 1000000;
  for (;;) {
    const std::int64_t left = end - MonotonicNanos();
    if (left <= 0) return TryConsume();
    ::timespec relative{};
    relative.tv_sec = static_cast<time_t>(left / 1000000000);
    relative.tv_nsec = static_cast<long>(left % 1000000000);
    FutexWait(&signalled_, 0, &relative);
    if (TryConsume()) return true;
  }
}

}  // namespace qth::detail
