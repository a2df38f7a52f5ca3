// Dates of RFC 1123 form, written from fixed English names so that no locale setting of the
// process can change them.
#include <cstdint>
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
  int year = utc.tm_year + 1900;
  bool plain = year >= 0 && year <= 9999 && utc.tm_mday >= 0 && utc.tm_mday <= 99 &&
               utc.tm_hour >= 0 && utc.tm_hour <= 99 && utc.tm_min >= 0 && utc.tm_min <= 99 &&
               utc.tm_sec >= 0 && utc.tm_sec <= 99;
  if (!plain || size < sizeof "Sun, 06 Nov 1994 08:49:37 GMT") {
    snprintf(buffer, size, "%s, %02d %s %04d %02d:%02d:%02d GMT", kWeekdays[weekday], utc.tm_mday,
             kMonths[month], year, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return;
  }
  // The usual case, written digit by digit: it goes into every response.
  char* at = buffer;
  auto text = [&at](const char* piece) {
    while (*piece) *at++ = *piece++;
  };
  auto two = [&at](int value) {
    *at++ = static_cast<char>('0' + value / 10);
    *at++ = static_cast<char>('0' + value % 10);
  };
  text(kWeekdays[weekday]);
  text(", ");
  two(utc.tm_mday);
  *at++ = ' ';
  text(kMonths[month]);
  *at++ = ' ';
  two(year / 100);
  two(year % 100);
  *at++ = ' ';
  two(utc.tm_hour);
  *at++ = ':';
  two(utc.tm_min);
  *at++ = ':';
  two(utc.tm_sec);
  text(" GMT");
  *at = '\0';
}

void GenerateUTS(char* buffer, size_t size, time_t seconds) {
  // Every response carries a date: the calendar is worked out here rather than through
  // gmtime_r, which takes the C library's time-zone lock on each call.
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01, in 400-year eras that begin on 1 March.
  int64_t shifted = days + 719468;
  int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  int64_t day_of_era = shifted - era * 146097;
  int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t month_from_march = (5 * day_of_year + 2) / 153;
  struct tm utc {};
  utc.tm_mday = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  utc.tm_mon =
      static_cast<int>(month_from_march < 10 ? month_from_march + 2 : month_from_march - 10);
  utc.tm_year = static_cast<int>(year_of_era + era * 400 + (utc.tm_mon <= 1 ? 1 : 0) - 1900);
  int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  utc.tm_wday = static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
  utc.tm_hour = static_cast<int>(rest / 3600);
  utc.tm_min = static_cast<int>(rest / 60 % 60);
  utc.tm_sec = static_cast<int>(rest % 60);
  GenerateUTS(buffer, size, utc);
}

}  // namespace qwb
