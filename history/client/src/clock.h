// Time as the history client sees it: the status time-out of an export and the batch
// timers of pure-event tables. The process uses the wall clock and the export
// framework's timer manager; tests install a clock they move themselves.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace qyslink {

using TimerHandler = void (*)(void* argument);

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds.
  virtual int64_t Now() = 0;
  // Waits on condition (guard held) until ready() or the deadline; true when ready.
  virtual bool WaitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& condition,
                         int64_t deadline, const std::function<bool()>& ready) = 0;
  // A repeating timer that first fires one interval after it is added. 0 and a handle.
  virtual int AddTimer(TimerHandler handler, int32_t interval, void* argument, const char* name,
                       uint32_t* handle) = 0;
  // 0, 3 for handle 0, 4 for an unknown handle. Resume fires one interval from now.
  virtual int SuspendTimer(uint32_t handle) = 0;
  virtual int ResumeTimer(uint32_t handle) = 0;
  // Whether timers can be added at all.
  virtual bool HasTimers() = 0;
};

Clock& TheClock();
// Installs a clock (null: the wall clock again). The caller keeps it alive.
void SetClock(Clock* clock);

}  // namespace qyslink
