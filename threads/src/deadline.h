// Arithmetic between an absolute deadline and the current time, both given as
// whole seconds and nanoseconds on the basic-services clock.
#pragma once

#include <cstdint>

namespace qth::detail {

struct ClockReading {
  std::int64_t seconds;
  std::uint32_t nanos;
};

// True when the deadline is not after `now`: an equal time counts as passed.
bool DeadlinePassed(const ClockReading& deadline, const ClockReading& now);

// Whole milliseconds from `now` to a deadline that has not passed, remainders
// dropped. Computed in 64 bits so that deadlines years ahead do not wrap.
std::uint64_t MillisUntil(const ClockReading& deadline, const ClockReading& now);

}  // namespace qth::detail
