#include "gnxhost_runtime/clock.h"

#include <cstdio>
#include <ctime>

namespace gnxhost {

DpTime Clock::now() const {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return DpTime{t.tv_sec, t.tv_nsec};
}

const Clock& Clock::system() {
  static const Clock clock;
  return clock;
}

void formatTimeStamp(int64_t seconds, char* out) {
  time_t when = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&when, &local);
  // Fields are bounded by localtime; the year field takes three digits up to 2899.
  std::snprintf(out, 17, "%03d%02d%02d%02d%02d%02d%03d", local.tm_year % 1000, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 0);
}

}  // namespace gnxhost
