// The sampler's clock and its wait for requests, behind one seam so that tests can run
// the schedule on made-up time without waiting.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace qwdc {

class SamplerTiming {
 public:
  static constexpr int64_t kUnlimited = -1;

  virtual ~SamplerTiming() = default;
  // Milliseconds since 1 January 1970 of the time-of-day clock.
  virtual int64_t NowMs();
  // Waits on wake (lock held) until woken() or timeoutMs have passed (kUnlimited: no
  // limit); whether woken() holds.
  virtual bool Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                    int64_t timeoutMs, const std::function<bool()>& woken);
};

SamplerTiming& SystemTiming();

}  // namespace qwdc
