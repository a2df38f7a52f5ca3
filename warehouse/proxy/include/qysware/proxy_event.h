// The proxy's event: a value and a signalled flag under a mutex. Signalling sets both and
// wakes a waiter; a wait returns the value and clears both. Deadlines are read on the
// proxy's clock (qysdb/clock.h), so a test that moves that clock ends a long sleep.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>

class JQProxyEvent {
 public:
  // The value a timed wait returns when its deadline passed (EAGAIN).
  static constexpr uint32_t kTimedOut = 11;

  void signal(uint32_t value);
  // Until signalled or until the proxy's clock reaches the deadline: the signalled value,
  // or kTimedOut.
  uint32_t waitUntil(time_t deadline);
  // Until signalled: the value.
  uint32_t wait();

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  uint32_t value_ = 0;
  bool signalled_ = false;
};
