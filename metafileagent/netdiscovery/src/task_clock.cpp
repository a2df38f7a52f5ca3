// The steady clock of the discovery tasks.
#include "task_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qavsnmp {
namespace {

class SteadyTaskClock : public TaskClock {
 public:
  int64_t Now() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  bool Sleep(int64_t seconds, const std::atomic<uint16_t>& stop) override {
    using std::chrono::steady_clock;
    const steady_clock::time_point end = steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      if (stop.load(std::memory_order_acquire) != 0) return false;
      steady_clock::time_point now = steady_clock::now();
      if (now >= end) return true;
      std::this_thread::sleep_for(std::min<steady_clock::duration>(end - now, kSlice));
    }
  }

 private:
  static constexpr std::chrono::milliseconds kSlice{200};
};

}  // namespace

TaskClock& SystemTaskClock() {
  static SteadyTaskClock clock;
  return clock;
}

TaskClock& ClockOf(NetworkConfigurationBlock* block) {
  if (block != nullptr && block->pClock != nullptr) return *block->pClock;
  return SystemTaskClock();
}

bool SleepUnlessShutdown(NetworkConfigurationBlock* block, int64_t seconds) {
  return ClockOf(block).Sleep(seconds, block->NetworkShutdown);
}

}  // namespace qavsnmp
