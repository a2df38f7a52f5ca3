// The clock of the data provider's collection timings, rates and time stamps. Query
// classes read time through a Clock so that tests can drive it.
#pragma once

#include <cstdint>

namespace gnxhost {

struct DpTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DpTime now() const;
  // The real-time clock of the system.
  static const Clock& system();
};

// The 16-character framework time stamp of a moment in local time: years since 1900 in
// three digits, month, day, hour, minute, second, and "000" for the milliseconds.
// out holds at least 17 bytes; it is NUL-terminated.
void formatTimeStamp(int64_t seconds, char* out);

}  // namespace gnxhost
