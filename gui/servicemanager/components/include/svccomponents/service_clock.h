// The steady clock every service wait reads and sleeps through; tests put their own in.
#pragma once

#include <chrono>

namespace svccomponents {

class ServiceClock {
 public:
  virtual ~ServiceClock() = default;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The process's clock: the real one unless a test set another (null: the real one again).
ServiceClock& TheServiceClock();
void SetServiceClock(ServiceClock* clock);

}  // namespace svccomponents
