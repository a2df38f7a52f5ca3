// The time tables' row (TZ is set for this program: a zone with daylight saving).
#include "qgn/time_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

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

// The row as the C library writes each field, for comparison: every field zero-padded by
// "%0*d" and cut to its width, asctime's first 24 characters (none for a year it cannot
// write), and the system time text.
std::string LibraryRow(time_t when, int utc) {
  struct tm t {};
  if (utc != 0) {
    gmtime_r(&when, &t);
  } else {
    localtime_r(&when, &t);
  }
  std::string row(QGN_TIME_PROBE_ROW, ' ');
  auto put = [&](size_t offset, size_t width, const std::string& text) {
    row.replace(offset, width, (text.substr(0, width) + std::string(width, ' ')).substr(0, width));
  };
  auto number = [&](size_t offset, size_t width, int value) {
    char text[16];
    snprintf(text, sizeof text, "%0*d", static_cast<int>(width), value);
    put(offset, width, text);
  };
  const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  number(0, 2, t.tm_sec);
  number(2, 2, t.tm_min);
  number(4, 2, t.tm_hour);
  number(6, 2, t.tm_mday);
  number(8, 2, t.tm_mon + 1);
  number(10, 2, t.tm_year % 100);
  number(12, 2, t.tm_wday + 1);
  number(14, 3, t.tm_yday);
  number(17, 1, t.tm_isdst > 0 ? 1 : 0);
  put(18, 3, days[t.tm_wday]);
  put(21, 3, months[t.tm_mon]);
  char clock[64] = "";
  if (t.tm_year >= -1900 && t.tm_year <= 8099 && asctime_r(&t, clock) == nullptr) clock[0] = 0;
  if (t.tm_year < -1900 || t.tm_year > 8099) clock[0] = 0;
  put(24, 24, clock);
  row.replace(48, 4, std::string(4, '\0'));
  char systime[32];
  snprintf(systime, sizeof systime, "%03d%02d%02d%02d%02d%02d000", t.tm_year, t.tm_mon + 1,
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  put(52, 16, systime);
  row.replace(100, 6, std::string(systime + 1, 6));
  row.replace(106, 6, std::string(systime + 7, 6));
  return row;
}

time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// Every field as the C library writes it, for times of every width: single and double
// digits, leap days, the daylight change, years of fewer or more than four digits (whose
// clock text the library does not write) and before 1900 (negative two-digit years).
TEST(TimeProbe, RowMatchesTheLibrarysFormattingForEveryKindOfTime) {
  const time_t times[] = {
      0,
      Utc(2025, 1, 5, 7, 8, 9),
      Utc(2024, 2, 29, 23, 59, 59),
      Utc(2026, 12, 31, 10, 11, 12),
      Utc(2024, 3, 10, 6, 59, 59),
      Utc(2024, 3, 10, 7, 0, 0),
      Utc(2024, 11, 3, 5, 30, 0),
      Utc(2038, 1, 19, 3, 14, 8),
      Utc(2100, 3, 1, 0, 0, 0),
      Utc(2899, 12, 31, 23, 59, 59),
      Utc(2900, 1, 1, 0, 0, 0),
      Utc(9999, 12, 31, 23, 59, 59),
      Utc(10000, 1, 1, 12, 0, 0),
      Utc(1000, 1, 1, 0, 0, 0),
      Utc(999, 6, 15, 1, 2, 3),
      Utc(1899, 7, 4, 4, 5, 6),
      Utc(1900, 1, 1, 0, 0, 0),
      Utc(1, 1, 1, 0, 0, 0),
  };
  for (time_t when : times) {
    for (int utc : {0, 1}) {
      char row[QGN_TIME_PROBE_ROW];
      memset(row, 'x', sizeof row);
      ASSERT_EQ(QGN_FillTimeProbeRow(row, when, utc), 0);
      std::string expected = LibraryRow(when, utc);
      // The origin node is the caller's: blanks here.
      EXPECT_EQ(std::string(row, sizeof row), expected) << "time " << when << " utc " << utc;
    }
  }
}

}  // namespace
