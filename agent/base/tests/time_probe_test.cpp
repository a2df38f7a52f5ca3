// The time tables' row (TZ is set for this program: a zone with daylight saving).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "qgn/time_probe.h"

namespace {

std::string Field(const char* row, size_t offset, size_t length) {
  return std::string(row + offset, length);
}

TEST(TimeProbe, LocalRowOfASundayMorning) {
  struct tm local {};
  local.tm_year = 125;
  local.tm_mon = 0;
  local.tm_mday = 5;
  local.tm_hour = 7;
  local.tm_min = 8;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  char row[QGN_TIME_PROBE_ROW];
  memset(row, 'x', sizeof row);
  ASSERT_EQ(QGN_FillTimeProbeRow(row, mktime(&local), 0), 0);
  struct Expect {
    size_t offset;
    size_t length;
    const char* text;
  };
  const Expect fields[] = {
      {0, 2, "09"},   {2, 2, "08"},  {4, 2, "07"},  {6, 2, "05"},  {8, 2, "01"},
      {10, 2, "25"},  {12, 2, "01"}, {14, 3, "004"}, {17, 1, "0"}, {18, 3, "Sun"},
      {21, 3, "Jan"}, {24, 24, "Sun Jan  5 07:08:09 2025"},
      {52, 16, "1250105070809000"}, {100, 6, "250105"}, {106, 6, "070809"},
  };
  for (const Expect& f : fields) EXPECT_EQ(Field(row, f.offset, f.length), f.text) << f.offset;
  EXPECT_EQ(Field(row, 48, 4), std::string(4, '\0'));
  EXPECT_EQ(Field(row, 68, 32), std::string(32, ' '));
}

TEST(TimeProbe, DaylightFlagInLocalTimeButNeverInUtc) {
  struct tm summer {};
  summer.tm_year = 124;
  summer.tm_mon = 6;
  summer.tm_mday = 1;
  summer.tm_hour = 12;
  summer.tm_isdst = -1;
  time_t when = mktime(&summer);
  char row[QGN_TIME_PROBE_ROW];
  QGN_FillTimeProbeRow(row, when, 0);
  EXPECT_EQ(row[17], '1');
  EXPECT_EQ(Field(row, 4, 2), "12");
  QGN_FillTimeProbeRow(row, when, 1);
  EXPECT_EQ(row[17], '0');
  EXPECT_EQ(Field(row, 4, 2), "16");
  EXPECT_EQ(QGN_SetTimeProbeData(row, 1), 0);
}

}  // namespace
