/*
 * Turns a quantity and unit into a checked interval, a deadline into the count of units still to
 * go, and a past tick into the next one on its grid. The functions keep no state and read no
 * clock; callers pass in the current time in nanoseconds. A unit is its own length in
 * microseconds, so 1000 is a millisecond.
 */
#include "durations.h"

#include <limits>

namespace qbsmem {
namespace {

constexpr int64_t kMaxSeconds = std::numeric_limits<uint32_t>::max();

// Floor division: a time already passed counts down to negative microseconds.
int64_t FloorDivide(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
  return quotient;
}

}  // namespace

bool KnownUnit(int32_t unit) {
  switch (unit) {
    case 1:
    case 1000:
    case 10000:
    case 1000000:
    case 60000000:
      return true;
    default:
      return false;
  }
}

Interval IntervalOf(int32_t quantity, int32_t unit) {
  Interval interval;
  // At most 2^31 × 6·10^7 microseconds: exact in 64 bits.
  const int64_t microseconds = static_cast<int64_t>(quantity) * unit;
  // Short intervals are tested in nanoseconds: 5 × 1000 gives 5,000,000 and is refused, 10 × 1000
  // gives exactly kResolution and passes.
  if (microseconds < 1'000'000) {
    const int64_t nanoseconds = microseconds * 1000;
    if (nanoseconds < kResolution) {
      interval.status = 1;
      interval.reason = 31;
      return interval;
    }
    interval.nanoseconds = static_cast<uint32_t>(nanoseconds);
    return interval;
  }
  const int64_t seconds = microseconds / 1'000'000;
  if (seconds > kMaxSeconds) {
    interval.status = 1;
    interval.reason = 37;
    return interval;
  }
  interval.seconds = static_cast<uint32_t>(seconds);
  interval.nanoseconds = static_cast<uint32_t>((microseconds - seconds * 1'000'000) * 1000);
  return interval;
}

TimeLeft TimeLeftOf(int64_t expiry, int64_t now, int32_t unit, int32_t ownUnit) {
  TimeLeft left;
  const int64_t microseconds = FloorDivide(expiry - now, 1000);
  if (unit != 0 && !KnownUnit(unit)) {
    left.status = 1;
    left.reason = 2;
    return left;
  }
  const int64_t used = unit == 0 ? ownUnit : unit;
  // The output is a signed 32-bit value (negative once due), so a count must fit 31 bits.
  constexpr int64_t kMaxValue = std::numeric_limits<int32_t>::max();
  // 3600 seconds counted in unit 1 is 3,600,000,000, beyond 31 bits; an ownUnit of 1000000 then
  // gives 3600 with status 10.
  int64_t value = microseconds / used;
  if (value > kMaxValue) {
    if (unit == 0 || ownUnit == 0) {
      left.status = 8;
      return left;
    }
    value = microseconds / ownUnit;
    if (value > kMaxValue) {
      left.status = 8;
      return left;
    }
    left.status = 10;
    left.reason = 37;
  }
  left.value = static_cast<int32_t>(value);
  return left;
}

int64_t NextInPhase(int64_t anchor, int64_t now, int64_t interval) {
  // Anchor 100, interval 40 and now 250 give into 30 and the result 260; at 260 itself the result
  // is 300, strictly later. An anchor after now leaves a negative remainder, which is shifted up
  // by one interval.
  int64_t into = (now - anchor) % interval;
  if (into < 0) into += interval;
  return now + (interval - into);
}

}  // namespace qbsmem
