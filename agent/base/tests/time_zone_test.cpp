// Time-zone offset, daily check time and time stamps, run once per zone (TZ is set for
// each test program).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "qgn/framework.h"
#include "time_zone.h"

namespace {

struct ZoneCase {
  const char* zone;     // the TZ value the row belongs to
  time_t when;          // UTC seconds
  int32_t offset;       // seconds to add to local time for UTC
  int daylight;
  time_t nextCheck;     // 02:00 local, today or tomorrow
};

const char* const kNewYork = "EST5EDT,M3.2.0,M11.1.0";
const char* const kKolkata = "IST-5:30";
const char* const kAdelaide = "ACST-9:30ACDT,M10.1.0,M4.1.0/3";

const ZoneCase kCases[] = {
    // 08:00 daylight time: the check is 02:00 tomorrow.
    {kNewYork, 1719835200, 4 * 3600, 1, 1719900000},
    // 01:30 standard time: the check is 02:00 today.
    {kNewYork, 1705300200, 5 * 3600, 0, 1705302000},
    // Half-hour zones keep their half hour.
    {kKolkata, 1705320000, -(5 * 3600 + 1800), 0, 1705350600},
    {kAdelaide, 1705320000, -(10 * 3600 + 1800), 1, 1705332600},
    {kAdelaide, 1719835200, -(9 * 3600 + 1800), 0, 0},
};

std::string Zone() {
  const char* tz = getenv("TZ");
  return tz != nullptr ? tz : "";
}

TEST(TimeZone, OffsetDaylightAndCheckTimeForThisZone) {
  int rows = 0;
  for (const ZoneCase& c : kCases) {
    if (Zone() != c.zone) continue;
    ++rows;
    SCOPED_TRACE(c.when);
    time_t when = c.when;
    Novem_SetTimeZoneOffset(&when);
    EXPECT_EQ(qgn_detail::StoredOffset(), c.offset);
    EXPECT_EQ(Novem_GetDaylightState(), c.daylight);
    if (c.nextCheck != 0) EXPECT_EQ(Novem_GetTimeCheck(), c.nextCheck);
  }
  EXPECT_GT(rows, 0) << "no rows for TZ=" << Zone();
}

TEST(TimeZone, CurrentOffsetFollowsTheClock) {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  EXPECT_EQ(Novem_GetTimeZoneOffset(), static_cast<int32_t>(-local.tm_gmtoff));
  // The check time lies ahead, at most a day away.
  EXPECT_GT(Novem_GetTimeCheck(), now);
  EXPECT_LE(Novem_GetTimeCheck(), now + 25 * 3600);
}

TEST(TimeStamp, SixteenCharactersOfLocalTime) {
  struct tm local {};
  local.tm_year = 108;
  local.tm_mon = 2;
  local.tm_mday = 7;
  local.tm_hour = 13;
  local.tm_min = 5;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  char stamp[17] = {};
  EXPECT_EQ(Novem_FormatTimeStamp(mktime(&local), stamp), 16);
  EXPECT_STREQ(stamp, "1080307130509000");
}

TEST(TimeStamp, GeneratedStampLiesTheGivenMillisecondsBack) {
  for (int ms : {0, 1999, 3600000}) {
    char stamp[17] = {};
    char expected[17] = {};
    time_t before = 0;
    do {
      before = time(nullptr);
      EXPECT_EQ(Novem_GenerateTimeStamp(stamp, ms), 16);
      Novem_FormatTimeStamp(before - ms / 1000, expected);
    } while (time(nullptr) != before);
    EXPECT_STREQ(stamp, expected);
  }
}

}  // namespace
