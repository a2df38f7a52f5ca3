#include <gtest/gtest.h>

#include <string>

#include "qtest/trace_capture.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/time_string.h"

namespace {

// 2026-06-01 12:00:00 UTC, for the rule that supplies the current year.
struct timespec June2026() { return {1780315200, 0}; }

std::string Parse(const char* text) {
  char* stamp = QAV0_StringToQuendalTime(text);
  std::string result = stamp != nullptr ? stamp : "(null)";
  QAV0_FreeStorage(&stamp);
  return result;
}

TEST(TimeString, Table) {
  xdpudp::SetClock(&June2026);
  struct Case {
    const char* text;
    const char* stamp;  // YYYMMDDhhmmss000
  } cases[] = {
      {"2008/01/15 10:20:30", "1080115102030000"},
      {"01/15/2008", "1080115000000000"},
      {"15/01/2008", "1080115000000000"},
      {"01/15/08", "1080115000000000"},
      {"1/5/2008 1:02:03", "1080105010203000"},
      {"15.01.2008 10:20:30", "1080115102030000"},
      {"12.25.2007", "1071225000000000"},
      {"2007.12.25", "1071225000000000"},
      {"2008-01-15 10:20:30", "1080115102030000"},
      {"2008-JAN-15", "1080115000000000"},
      {"25/DEC/2007", "1071225000000000"},
      {"DEC/25/2007", "1071225000000000"},
      {"JANUARY15 2008", "1080115000000000"},
      {"JAN15 2008 10:20:30", "1080115102030000"},
      {"2007 DECEMBER25", "1071225000000000"},
      {"MONDAY DECEMBER25", "1261225000000000"},
      {"2008:10:20:30", "1080000102030000"},
      {"12/25", "0000000000000000"},
      {"10:20", "0000000000000000"},
      {"  2008\\01\\15", "1080115000000000"},
      {"jan15 2008", "1080115000000000"},
      {"JANU", "0000100000000000"},
      {"1/15 2008", "0000000000000000"},  // one slash: no date, and no words are read
      {"5.6.07", "1070506000000000"},
      {"", "0000000000000000"},
      // A month name with the day and year around it gives the whole date.
      {"15-JAN-2008", "1080115000000000"},
      {"JAN-15-2008", "1080115000000000"},
      {"JANUARY 15 2008", "1080115000000000"},
      {"TUE JAN 15 10:20:30 2008", "1080115102030000"},
      // Years and fields that do not fit the stamp count as not found.
      {"3000/01/15", "0000115000000000"},
      {"99999999999999999999/01/15", "0000115000000000"},
      {"1:999:3", "0000000010000000"},  // minute 999 dropped; the second sits at a fixed place
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.stamp) << c.text;
  EXPECT_EQ(QAV0_StringToQuendalTime(nullptr), nullptr);
  xdpudp::SetClock(nullptr);
}

TEST(TimeString, UnrecognisedWordsAreTraced) {
  qtest::TraceCapture trace("ALL");
  EXPECT_EQ(Parse("FOO 2008"), "1080000000000000");
  EXPECT_TRUE(trace.Has("Remove unrecognized text [FOO]"));
}

}  // namespace
