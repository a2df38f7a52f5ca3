// A clock the test moves: waits end when their deadline is passed by Advance, and
// repeating timers fire on the advancing thread.
#pragma once

#include <chrono>
#include <map>
#include <mutex>

#include "clock.h"

namespace qyslink_test {

// mutex_ guards the time and the timers, while a wait uses its caller's own mutex. They nest in
// one order, guard before mutex_, because WaitUntil calls Now with the guard held.
class ManualClock : public qyslink::Clock {
 public:
  int64_t Now() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return now_;
  }
  bool WaitUntil(std::unique_lock<std::mutex>& guard, std::condition_variable& condition,
                 int64_t deadline, const std::function<bool()>& ready) override {
    ++waiters_;
    for (;;) {
      if (ready()) break;
      if (Now() >= deadline) break;
      // Advance does not notify this condition, so the wait polls in real time: a passed deadline
      // is noticed after about 5 ms, and the guard is free meanwhile.
      condition.wait_for(guard, std::chrono::milliseconds(5));
    }
    --waiters_;
    return ready();
  }
  int AddTimer(qyslink::TimerHandler handler, int32_t interval, void* argument, const char*,
               uint32_t* handle) override {
    std::lock_guard<std::mutex> hold(mutex_);
    *handle = ++next_;
    // Handles start at 1, which leaves 0 for the "no timer" answer 3 of SuspendTimer and
    // ResumeTimer.
    timers_[*handle] = Timer{handler, argument, interval, now_ + interval, false};
    return 0;
  }
  int SuspendTimer(uint32_t handle) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (handle == 0) return 3;
    auto it = timers_.find(handle);
    if (it == timers_.end()) return 4;
    it->second.suspended = true;
    return 0;
  }
  int ResumeTimer(uint32_t handle) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (handle == 0) return 3;
    auto it = timers_.find(handle);
    if (it == timers_.end()) return 4;
    it->second.suspended = false;
    // A resumed timer waits a whole interval again; time that ran before the suspension is not
    // credited.
    it->second.pop = now_ + it->second.interval;
    return 0;
  }
  bool HasTimers() override { return true; }

  // Moves time on and fires the timers that became due.
  void Advance(int64_t seconds) {
    std::vector<std::pair<qyslink::TimerHandler, void*>> due;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      now_ += seconds;
      for (auto& [handle, t] : timers_) {
        if (!t.suspended && t.pop <= now_) {
          due.emplace_back(t.handler, t.argument);
          // One Advance fires a timer at most once: with interval 10, Advance(35) gives one call
          // and the next is due 10 after the new time.
          t.pop = now_ + t.interval;
        }
      }
    }
    // Handlers run with mutex_ released, so one may suspend or resume its own timer without a
    // deadlock.
    for (auto& [handler, argument] : due) handler(argument);
  }
  // Whether an export waits on the clock now.
  bool Waiting() const { return waiters_.load() > 0; }
  size_t Timers() {
    std::lock_guard<std::mutex> hold(mutex_);
    return timers_.size();
  }

 private:
  struct Timer {
    qyslink::TimerHandler handler;
    void* argument;
    int32_t interval;
    int64_t pop;
    bool suspended;
  };
  std::mutex mutex_;
  int64_t now_ = 1000000;
  uint32_t next_ = 0;
  std::map<uint32_t, Timer> timers_;
  std::atomic<int> waiters_{0};
};

}  // namespace qyslink_test
