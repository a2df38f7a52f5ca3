// Durations and times left: the unit table, the interval rule and the time-left rule.
#pragma once

#include <cstdint>

namespace qbsmem {

inline constexpr int64_t kResolution = 10'000'000;  // nanoseconds
inline constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

bool KnownUnit(int32_t unit);

// quantity × unit microseconds as an interval: 0 and the nanoseconds, or status 1 with
// reason 31 (below the resolution) or 37 (seconds beyond 32 bits).
struct Interval {
  int32_t status = 0;
  int32_t reason = 0;
  uint32_t seconds = 0;
  uint32_t nanoseconds = 0;
  int64_t Total() const {
    return static_cast<int64_t>(seconds) * kNanosecondsPerSecond + nanoseconds;
  }
};
Interval IntervalOf(int32_t quantity, int32_t unit);

// The time from now to expiry in unit (0: ownUnit): 0; 10 with reason 37 and the value in
// ownUnit when it does not fit 31 bits in unit; 1 with reason 2 for a unit not in the
// table; 8 when it does not fit in ownUnit either.
struct TimeLeft {
  int32_t status = 0;
  int32_t reason = 0;
  int32_t value = 0;
};
TimeLeft TimeLeftOf(int64_t expiry, int64_t now, int32_t unit, int32_t ownUnit);

// The next point after now on the grid of interval through anchor (exact, in nanoseconds).
int64_t NextInPhase(int64_t anchor, int64_t now, int64_t interval);

}  // namespace qbsmem
