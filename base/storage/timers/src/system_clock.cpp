// The system's clocks: CLOCK_MONOTONIC keeps deadlines, CLOCK_REALTIME is only shown.
#include <time.h>

#include <chrono>
#include <limits>

#include "qbsmem/timer_clock.h"

namespace qbsmem {
namespace {

int64_t Read(clockid_t id) {
  timespec now{};
  clock_gettime(id, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class SystemClock final : public TimerClock {
 public:
  int64_t MonotonicNanoseconds() override { return Read(CLOCK_MONOTONIC); }
  int64_t WallNanoseconds() override { return Read(CLOCK_REALTIME); }
  bool WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                 int64_t deadline) override {
    if (deadline == std::numeric_limits<int64_t>::max()) {
      wake.wait(lock);
      return false;
    }
    // steady_clock is CLOCK_MONOTONIC, and the wait is on that clock: a step of the wall
    // clock neither fires nor stalls it.
    const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(deadline)};
    wake.wait_until(lock, until);
    return MonotonicNanoseconds() >= deadline;
  }
};

}  // namespace

TimerClock& SystemTimerClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace qbsmem
