#include "qavsnmp/thread_count.h"

#include <system_error>
#include <thread>
#include <utility>

namespace qavsnmp {

bool ThreadCount::StartDetached(std::function<void()> routine) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++running_;
  }
  try {
    std::thread([this, work = std::move(routine)]() mutable {
      work();
      work = nullptr;  // what the routine held goes before the count does
      Leave();
    }).detach();
  } catch (const std::system_error&) {
    Leave();
    return false;
  }
  return true;
}

// The notification is made under the lock: a waiter cannot see zero and destroy the
// count before this thread has let go of it.
void ThreadCount::Leave() {
  std::lock_guard<std::mutex> hold(lock_);
  if (--running_ == 0) ended_.notify_all();
}

void ThreadCount::WaitForZero() {
  std::unique_lock<std::mutex> hold(lock_);
  ended_.wait(hold, [this] { return running_ == 0; });
}

int ThreadCount::Running() {
  std::lock_guard<std::mutex> hold(lock_);
  return running_;
}

}  // namespace qavsnmp
