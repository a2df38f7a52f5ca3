#include <cstdio>
#include <ctime>

#include "qsoapstrings/date_time.h"

void genTimeStamp(char* buffer) {
  struct tm now {};
  WSQL_localTime(&now);  // cleared to zero when there is no local time
  const int year = now.tm_year + 1900;
  const int century = year >= 1900 ? ((year - 1900) / 100) % 10 : 0;
  // Every field is held to its digits, so that the stamp is always 16 characters.
  auto two = [](int value) { return static_cast<unsigned>(value < 0 ? 0 : value) % 100u; };
  std::snprintf(buffer, 17, "%1u%02u%02u%02u%02u%02u%02u000", static_cast<unsigned>(century),
                two(year), two(now.tm_mon + 1), two(now.tm_mday), two(now.tm_hour), two(now.tm_min),
                two(now.tm_sec));
}
