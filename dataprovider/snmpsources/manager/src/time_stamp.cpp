// The time stamp that starts each line of the manager's log file.
#include <cstdio>
#include <ctime>

#include "gnxhost_manager/snmp_mgr_log.h"

namespace gnxhost {

void plfmSnmpTimeStampAt(std::time_t when, char* buffer, size_t size) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!buffer || size == 0) return;
  std::tm local{};
  if (!localtime_r(&when, &local)) {
    buffer[0] = '\0';
    return;
  }
  std::snprintf(buffer, size, "%s %02d %04d %02d:%02d:%02d  ", kMonths[local.tm_mon % 12],
                local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
}

void plfmSnmpTimeStamp(char* buffer, size_t size) {
  plfmSnmpTimeStampAt(std::time(nullptr), buffer, size);
}

}  // namespace gnxhost
