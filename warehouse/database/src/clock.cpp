#include "qysdb/clock.h"

#include <atomic>

namespace {
std::atomic<time_t (*)()> proxyClock{nullptr};
}

time_t JQProxyNow() {
  time_t (*clock)() = proxyClock.load();
  return clock != nullptr ? clock() : time(nullptr);
}

void JQSetProxyClock(time_t (*clock)()) { proxyClock.store(clock); }
