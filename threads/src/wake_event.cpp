#include "wake_event.h"

#include <cstdint>
#include <ctime>

#include "qfn/futex.h"

namespace qth::detail {
namespace {

std::int64_t MonotonicNanos() {
  ::timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

constexpr std::uint32_t kClear = 0;
constexpr std::uint32_t kSet = 1;
constexpr std::uint32_t kSleeping = 2;

void WakeEvent::Set() {
  if (Raise()) Rouse();
}

bool WakeEvent::Raise() {
  return signalled_.exchange(kSet, std::memory_order_acq_rel) == kSleeping;
}

// A late Rouse() may find the owner asleep in a later wait: the wait sees the
// event not set and sleeps again.
void WakeEvent::Rouse() { qfn::FutexWake(&signalled_, 1); }

void WakeEvent::Reset() {
  // Only the owner resets and sleeps, so a sleeping mark is never left behind here.
  std::uint32_t set = kSet;
  signalled_.compare_exchange_strong(set, kClear, std::memory_order_acq_rel);
}

bool WakeEvent::TryConsume() {
  std::uint32_t set = kSet;
  return signalled_.compare_exchange_strong(set, kClear, std::memory_order_acq_rel);
}

// Marks the owner as sleeping unless the event is set. True when it may sleep.
bool WakeEvent::MarkSleeping() {
  std::uint32_t clear = kClear;
  return signalled_.compare_exchange_strong(clear, kSleeping, std::memory_order_acq_rel) ||
         clear == kSleeping;
}

void WakeEvent::Wait() {
  while (!TryConsume()) {
    if (MarkSleeping()) qfn::FutexWait(&signalled_, kSleeping);
  }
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
    if (left <= 0) {
      // Leaves no sleeping mark behind: a later Set() then needs no kernel call.
      std::uint32_t sleeping = kSleeping;
      signalled_.compare_exchange_strong(sleeping, kClear, std::memory_order_acq_rel);
      return TryConsume();
    }
    ::timespec relative{};
    relative.tv_sec = static_cast<time_t>(left / 1000000000);
    relative.tv_nsec = static_cast<long>(left % 1000000000);
    if (MarkSleeping()) qfn::FutexWait(&signalled_, kSleeping, &relative);
    if (TryConsume()) return true;
  }
}

}  // namespace qth::detail
