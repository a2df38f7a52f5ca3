// What the start thread and the manager thread share for one run of the provider: the
// start waits until the manager has released everything before it releases the engine.
#pragma once

#include <condition_variable>
#include <mutex>

namespace qavsnmp {

class ManagerLife {
 public:
  void Started() {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = true;
  }
  // The manager's last act on the run; notified under the lock, so that the waiter cannot
  // destroy the run before the manager has let go of it.
  void Ended() {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
    ended_.notify_all();
  }
  void WaitUntilEnded() {
    std::unique_lock<std::mutex> hold(lock_);
    ended_.wait(hold, [this] { return !running_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  bool running_ = false;
};

// The start's saved provider type.
void SaveProviderType(int32_t type);

}  // namespace qavsnmp
