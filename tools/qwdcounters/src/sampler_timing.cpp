/*
 * Reads the time-of-day clock and waits on the caller's condition variable, testing woken() again
 * after each wakeup so that a spurious one cannot end the wait.
 */
#include "src/sampler_timing.h"

#include <sys/time.h>

namespace qwdc {

int64_t SamplerTiming::NowMs() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

bool SamplerTiming::Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         int64_t timeoutMs, const std::function<bool()>& woken) {
  // A negative wait_for timeout expires at once, so kUnlimited needs a wait of its own.
  if (timeoutMs == kUnlimited) {
    wake.wait(lock, woken);
    return true;
  }
  return wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
}

SamplerTiming& SystemTiming() {
  static SamplerTiming timing;
  return timing;
}

}  // namespace qwdc
