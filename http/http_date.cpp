// Dates of RFC 1123 form, written from fixed English names so that no locale setting of the
// process can change them.
#include <cstdio>

#include "message.h"

namespace qwb {
namespace {
const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

void GenerateUTS(char* buffer, size_t size, const struct tm& utc) {
  int weekday = utc.tm_wday >= 0 && utc.tm_wday < 7 ? utc.tm_wday : 0;
  int month = utc.tm_mon >= 0 && utc.tm_mon < 12 ? utc.tm_mon : 0;
  snprintf(buffer, size, "%s, %02d %s %04d %02d:%02d:%02d GMT", kWeekdays[weekday], utc.tm_mday,
           kMonths[month], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

void GenerateUTS(char* buffer, size_t size, time_t seconds) {
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  GenerateUTS(buffer, size, utc);
}

}  // namespace qwb
