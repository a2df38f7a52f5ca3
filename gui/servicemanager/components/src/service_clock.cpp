#include "svccomponents/service_clock.h"

#include <atomic>
#include <thread>

namespace svccomponents {

namespace {

class SteadyClock : public ServiceClock {
 public:
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

SteadyClock& RealClock() {
  static SteadyClock clock;
  return clock;
}

std::atomic<ServiceClock*>& Current() {
  static std::atomic<ServiceClock*> clock{nullptr};
  return clock;
}

}  // namespace

ServiceClock& TheServiceClock() {
  ServiceClock* clock = Current().load();
  return clock != nullptr ? *clock : RealClock();
}

void SetServiceClock(ServiceClock* clock) { Current().store(clock); }

}  // namespace svccomponents
