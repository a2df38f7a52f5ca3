/*
 * Compares two clock readings and gives the whole milliseconds between them; a caller rules out a
 * passed deadline before it asks for the distance.
 */
#include "deadline.h"

namespace qth::detail {

bool DeadlinePassed(const ClockReading& deadline, const ClockReading& now) {
  if (deadline.seconds != now.seconds) return deadline.seconds < now.seconds;
  return deadline.nanos <= now.nanos;
}

std::uint64_t MillisUntil(const ClockReading& deadline, const ClockReading& now) {
  std::int64_t now_seconds = now.seconds;
  std::uint64_t millis = 0;
  if (deadline.nanos < now.nanos) {
    // Borrow one second from the seconds difference.
    now_seconds += 1;
    // From 10 s 900000000 ns to 12 s 100000000 ns this gives 200; whole is then 12 - 11 = 1, in
    // total 1200.
    millis = (std::uint64_t{deadline.nanos} + 1000000000u - now.nanos) / 1000000u;
  } else {
    millis = (std::uint64_t{deadline.nanos} - now.nanos) / 1000000u;
  }
  const std::int64_t whole = deadline.seconds - now_seconds;
  if (whole > 0) millis += static_cast<std::uint64_t>(whole) * 1000u;
  return millis;
}

}  // namespace qth::detail
