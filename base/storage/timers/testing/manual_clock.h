// A clock that tests move by hand. Moving it from a test thread first lets the
// clock-monitor thread settle (wait), then wakes it and returns once it waits again, so a
// test sees everything due at the new time already driven. Moved from an exit routine
// (the waiting thread itself), it only moves: the routine seems to take that long.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "qbsmem/timer_clock.h"

namespace qtest {

class ManualClock final : public qbsmem::TimerClock {
 public:
  static constexpr int64_t kSecond = 1'000'000'000;
  static constexpr int64_t kMillisecond = 1'000'000;

  // Wall time 2027-01-15T08:00:00Z, monotonic time an unrelated value.
  explicit ManualClock(int64_t monotonic = 5000 * kSecond, int64_t wall = 1'800'000'000 * kSecond)
      : monotonic_(monotonic), wall_(wall) {}

  int64_t MonotonicNanoseconds() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return monotonic_;
  }
  int64_t WallNanoseconds() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return wall_;
  }

  bool WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                 int64_t deadline) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      waiterThreads_.insert(std::this_thread::get_id());
      if (monotonic_ >= deadline) return true;
      waiters_.push_back({&wake, lock.mutex()});
      ++registrations_;
      changed_.notify_all();
    }
    wake.wait(lock);
    std::lock_guard<std::mutex> hold(mutex_);
    waiters_.erase(std::find_if(waiters_.begin(), waiters_.end(),
                                [&wake](const Waiter& w) { return w.wake == &wake; }));
    return monotonic_ >= deadline;
  }

  // Moves both clocks forward.
  void Advance(int64_t nanoseconds) { Move(nanoseconds, nanoseconds); }
  // Steps the wall clock only (an administrator's or NTP's step).
  void StepWall(int64_t nanoseconds) { Move(0, nanoseconds); }
  // Returns once every post made so far has been taken by the waiting thread.
  void Settle() { Advance(0); }

  // How often a thread has started to wait; a wait after a post shows the post was taken.
  uint64_t Registrations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return registrations_;
  }
  bool WaitForRegistrationsAbove(uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [this, seen] { return registrations_ > seen; });
  }

 private:
  struct Waiter {
    std::condition_variable* wake;
    std::mutex* mutex;
  };
  static constexpr std::chrono::seconds kPatience{5};

  void Move(int64_t monotonic, int64_t wall) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (waiterThreads_.count(std::this_thread::get_id())) {
      monotonic_ += monotonic;
      wall_ += wall;
      return;
    }
    changed_.wait_for(hold, kPatience, [this] { return !waiters_.empty(); });
    monotonic_ += monotonic;
    wall_ += wall;
    const std::vector<Waiter> woken = waiters_;
    const uint64_t seen = registrations_;
    hold.unlock();
    for (const Waiter& waiter : woken) {
      std::lock_guard<std::mutex> lock(*waiter.mutex);
      waiter.wake->notify_all();
    }
    hold.lock();
    changed_.wait_for(hold, kPatience,
                      [this, seen] { return registrations_ > seen && !waiters_.empty(); });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t monotonic_;
  int64_t wall_;
  std::vector<Waiter> waiters_;
  std::set<std::thread::id> waiterThreads_;
  uint64_t registrations_ = 0;
};

}  // namespace qtest
