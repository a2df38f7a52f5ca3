/*
 * Checks variable parsing, insertion, time stamps and record copying against a clock that the
 * tests set. SetDay fills the shared fixed_day, FixedClock hands it out, and the fixture installs
 * that clock around each test. The expected digits therefore do not depend on when or where the
 * tests run.
 */
#include "qsoapstrings/date_time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {

struct tm fixed_day {};
bool fixed_known = true;

// Returning false without touching the record plays a system with no local time.
bool FixedClock(struct tm* now) {
  if (!fixed_known) return false;
  *now = fixed_day;
  return true;
}

// Takes calendar values and converts them to struct tm's counting: 2025 becomes 125 and May
// becomes 4. It also makes the clock known again after a test has cleared fixed_known.
void SetDay(int year, int month, int day, int hour, int minute, int second) {
  fixed_day = tm{};
  fixed_day.tm_year = year - 1900;
  fixed_day.tm_mon = month - 1;
  fixed_day.tm_mday = day;
  fixed_day.tm_hour = hour;
  fixed_day.tm_min = minute;
  fixed_day.tm_sec = second;
  fixed_known = true;
}

// The clock is process-wide state, so it is put back after each test; otherwise later tests would
// still read fixed_day.
class DateTime : public ::testing::Test {
 protected:
  void SetUp() override { WSQL_setLocalClock(&FixedClock); }
  void TearDown() override { WSQL_setLocalClock(nullptr); }

  static std::string Inserted(const char* source, int* result) {
    WSQL_DateTimeVar variable{};
    *result = parseDateTimeVariable(source, &variable);
    // The target starts with text in it to show that the insertion replaces old content rather
    // than appending to it.
    std::string target = "left over";
    // The insertion also runs after a parse result of 6; it still returns 0, though the table then
    // gives no expected text.
    EXPECT_EQ(insertDateTimeValue(source, &target, variable), 0);
    return target;
  }
};

TEST_F(DateTime, VariablesOnTheInjectedClock) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* source;
    int result;
    const char* expected;  // for result 0 and 5
  };
  const Case cases[] = {
      {2025, 5, 7, 9, 4, 1, "file_$yymmdd$.xml", 0, "file_250507.xml"},
      {2025, 5, 7, 9, 4, 1, "$hhmm$", 0, "0904"},  // mm after an hour is the minute
      {2000, 3, 1, 0, 0, 0, "$yy$", 0, "00"},
      {2025, 5, 7, 9, 4, 1, "$ddmo$", 0, "0705"},
      {2025, 5, 7, 9, 4, 1, "$DDMO$-x", 0, "0705-x"},  // tokens in any case
      {2025, 5, 7, 9, 4, 1, "a$hhmiss$b", 0, "a090401b"},
      {2025, 5, 7, 9, 4, 1, "$yyzzdd$", 0, "2507"},  // an unknown pair writes nothing
      {2025, 5, 7, 9, 4, 1, "$$x", 0, "x"},
      {2025, 5, 7, 9, 4, 1, "plain.xml", 5, "plain.xml"},
      {2025, 5, 7, 9, 4, 1, "one$dollar", 5, "one$dollar"},
      {2025, 5, 7, 9, 4, 1, "$ddmm$", 6, nullptr},
      {2025, 5, 7, 9, 4, 1, "$mm$", 6, nullptr},
      {2025, 5, 7, 9, 4, 1, "$yym$", 6, nullptr},  // odd: would read past the closing $
      {2025, 5, 7, 9, 4, 1, "$y$tail$", 6, nullptr},
  };
  for (const Case& c : cases) {
    SetDay(c.year, c.month, c.day, c.hour, c.minute, c.second);
    int result = -1;
    std::string out = Inserted(c.source, &result);
    EXPECT_EQ(result, c.result) << c.source;
    if (c.expected != nullptr) {
      EXPECT_EQ(out, c.expected) << c.source;
    }
  }
}

TEST_F(DateTime, RecordOfAVariable) {
  WSQL_DateTimeVar variable{};
  EXPECT_EQ(parseDateTimeVariable("ab$yymmdd$cd", &variable), 0);
  EXPECT_EQ(variable.start, 2);
  EXPECT_EQ(variable.end, 10);
  EXPECT_EQ(variable.count, 3);
  EXPECT_EQ(variable.fields[0], WSQL_FIELD_YEAR);
  EXPECT_EQ(variable.fields[1], WSQL_FIELD_MONTH);
  EXPECT_EQ(variable.fields[2], WSQL_FIELD_DAY);
  EXPECT_EQ(parseDateTimeVariable("none", &variable), 5);
  // The same record held a start of 2 before, so -1 shows that a failed parse resets it.
  EXPECT_EQ(variable.start, -1);
  // Six fields are the most: the reading stops and the end stays behind the second $.
  EXPECT_EQ(parseDateTimeVariable("$yymmddhhmissxxxx$z", &variable), 0);
  EXPECT_EQ(variable.count, 6);
  // The dollar signs are at 0 and 17, with eight pairs between them. The end is 18 although only
  // six pairs were taken, so the two xx pairs vanish and z stays.
  EXPECT_EQ(variable.end, 18);
  SetDay(2025, 5, 7, 9, 4, 1);
  std::string out;
  insertDateTimeValue("$yymmddhhmissxxxx$z", &out, variable);
  EXPECT_EQ(out, "250507090401z");
}

TEST_F(DateTime, TimeStampAcrossTheCentury) {
  // 16 characters and the NUL.
  char stamp[17];
  SetDay(1999, 12, 31, 23, 59, 58);
  genTimeStamp(stamp);
  // The leading 0 is the century digit for 19xx, followed by 99 12 31 23 59 58 and three fixed
  // zeros.
  EXPECT_STREQ(stamp, "0991231235958000");
  SetDay(2000, 1, 1, 0, 0, 0);
  genTimeStamp(stamp);
  // For 2000 the century digit is (2000 - 1900) / 100 = 1 and the year is 00, so this stamp still
  // sorts after the one from 1999.
  EXPECT_STREQ(stamp, "1000101000000000");
  fixed_known = false;  // no local time: the cleared record, month 0 written as 01
  genTimeStamp(stamp);
  EXPECT_STREQ(stamp, "0000100000000000");
}

TEST_F(DateTime, CopyLocalTimeClearsForNone) {
  SetDay(2025, 5, 7, 9, 4, 1);
  struct tm copy {};
  WSQL_copyLocalTime(&copy, &fixed_day, sizeof copy);
  EXPECT_EQ(copy.tm_mday, 7);
  // The record still holds day 7 from the copy above, so the zeros below prove that it was
  // cleared.
  WSQL_copyLocalTime(&copy, nullptr, sizeof copy);
  EXPECT_EQ(copy.tm_mday, 0);
  EXPECT_EQ(copy.tm_year, 0);
}

}  // namespace
