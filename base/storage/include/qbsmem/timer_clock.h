// The clock the timer service runs on: the monotonic clock keeps every deadline, the wall
// clock only what callers see (aligned first seconds, traces, missed-interval reports).
// Tests hand the service a clock they move themselves.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qbsmem {

class TimerClock {
 public:
  virtual ~TimerClock() = default;
  // Nanoseconds on a clock that never steps.
  virtual int64_t MonotonicNanoseconds() = 0;
  // Nanoseconds since 1970-01-01 UTC.
  virtual int64_t WallNanoseconds() = 0;
  // Waits on wake, lock held on entry and on return, until woken or until the monotonic
  // clock reaches deadline; true when the deadline has been reached.
  virtual bool WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                         int64_t deadline) = 0;
};

// CLOCK_MONOTONIC and CLOCK_REALTIME.
TimerClock& SystemTimerClock();

// Initiate on the given clock, which must outlive the service (until qbstmtrm returns).
int32_t InitiateTimers(TimerClock& clock);

}  // namespace qbsmem
