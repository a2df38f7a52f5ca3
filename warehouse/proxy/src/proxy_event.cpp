#include "qysware/proxy_event.h"

#include <chrono>

#include "qysdb/clock.h"

namespace {

// How often a timed wait looks at the proxy's clock, which a test may move at any time.
constexpr std::chrono::milliseconds kClockPoll{100};

}  // namespace

void JQProxyEvent::signal(uint32_t value) {
  std::lock_guard<std::mutex> guard(mutex_);
  value_ = value;
  signalled_ = true;
  condition_.notify_one();
}

uint32_t JQProxyEvent::waitUntil(time_t deadline) {
  std::unique_lock<std::mutex> guard(mutex_);
  while (!signalled_) {
    if (JQProxyNow() >= deadline) return kTimedOut;
    condition_.wait_for(guard, kClockPoll);
  }
  uint32_t value = value_;
  value_ = 0;
  signalled_ = false;
  return value;
}

uint32_t JQProxyEvent::wait() {
  std::unique_lock<std::mutex> guard(mutex_);
  condition_.wait(guard, [this] { return signalled_; });
  uint32_t value = value_;
  value_ = 0;
  signalled_ = false;
  return value;
}
