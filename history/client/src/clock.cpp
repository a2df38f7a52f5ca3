/*
 * Hands out one process-wide clock through an atomic pointer, where null stands for the wall
 * clock, whose timer calls go on to the timer manager.
 */
#include "clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

#include "qys/timer.h"

namespace qyslink {

namespace {

class WallClock : public Clock {
 public:
  int64_t Now() override { return static_cast<int64_t>(std::time(nullptr)); }
  bool WaitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& condition,
                 int64_t deadline, const std::function<bool()>& ready) override {
    auto until = std::chrono::system_clock::from_time_t(static_cast<time_t>(deadline));
    // The predicate form rides out spurious wake-ups and returns the last result of ready().
    return condition.wait_until(guard, until, ready);
  }
  int AddTimer(TimerHandler handler, int32_t interval, void* argument, const char* name,
               uint32_t* handle) override {
    return addTimer(handler, interval, -1, argument, QYS_TIMER_REPEAT, name, handle);
  }
  int SuspendTimer(uint32_t handle) override { return suspendTimer(handle); }
  int ResumeTimer(uint32_t handle) override { return resumeTimer(handle); }
  bool HasTimers() override { return TheTimerManager != nullptr; }
};

WallClock& Wall() {
  // Never deleted, so it stays usable during static destruction.
  static WallClock* clock = new WallClock();
  return *clock;
}
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& TheClock() {
  // Loaded once, so that a concurrent SetClock(nullptr) cannot slip in between the test and the
  // use.
  Clock* c = g_clock.load();
  return c ? *c : Wall();
}

void SetClock(Clock* clock) { g_clock.store(clock); }

}  // namespace qyslink
