/*
 * Checks stamp generation, the injected clock, display text and weekday names. Stamps are 16
 * digits: years since 1900 in three, then month, day, hour, minute and second in two each, and a
 * three-digit counter. That counter is shared state that depends on earlier stamps of the same
 * second, so tests needing exact counters first stamp another second.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

// 2005-03-15 12:30:45 UTC; the tests run with TZ=UTC.
constexpr time_t kMarch15 = 1110889845;

struct timespec FixedClock() { return {kMarch15, 250000000}; }

// The clock is replaced for the whole process, so teardown passes null to keep it from leaking
// into other tests.
class TimeStamp : public ::testing::Test {
 protected:
  void SetUp() override { xdpudp::SetClock(&FixedClock); }
  void TearDown() override { xdpudp::SetClock(nullptr); }
};

std::string Stamp(time_t clock) {
  // Sixteen digits and the terminator.
  char buffer[17];
  QAV0_ConvertTimeToQuendalTime(&clock, buffer);
  return buffer;
}

TEST_F(TimeStamp, CounterWithinOneSecond) {
  Stamp(kMarch15 - 100);  // leave any second used before
  EXPECT_EQ(Stamp(kMarch15), "1050315123045000");
  EXPECT_EQ(Stamp(kMarch15), "1050315123045010");
  EXPECT_EQ(Stamp(kMarch15), "1050315123045020");
  std::vector<std::string> all;
  for (int i = 3; i < 450; ++i) all.push_back(Stamp(kMarch15).substr(13));
  EXPECT_EQ(all[11 - 3], "105");  // the 12th stamp
  EXPECT_EQ(all[10 - 3], "100");
  EXPECT_EQ(all.back(), "999");
  // Equal neighbours are allowed because the counter stays at 999 once it gets there.
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1], all[i]);
  EXPECT_EQ(Stamp(kMarch15 + 1), "1050315123046000");
}

TEST_F(TimeStamp, InjectedClockDrivesCurrentTime) {
  char* stamp = QAV0_GetQuendalTime(nullptr);
  ASSERT_NE(stamp, nullptr);
  // Only the first 13 digits are compared, as the counter depends on which tests ran before.
  EXPECT_EQ(std::string(stamp, 13), "1050315123045");
  QAV0_FreeStorage(&stamp);
  // Milliseconds within the minute: 45 * 1000 + 250, without the hour and minute.
  EXPECT_EQ(QAV0_GetTimeOfDay(), 45250);
}

TEST_F(TimeStamp, TwoThreadsGetDistinctStamps) {
  Stamp(kMarch15 - 50);  // the next stamp of kMarch15 starts the second afresh
  std::vector<std::string> first, second;
  auto take = [](std::vector<std::string>* out) {
    for (int i = 0; i < 60; ++i) {
      char buffer[17];
      out->push_back(QAV0_GetQuendalTime(buffer));
    }
  };
  std::thread a(take, &first), b(take, &second);
  a.join();
  b.join();
  std::set<std::string> distinct(first.begin(), first.end());
  distinct.insert(second.begin(), second.end());
  EXPECT_EQ(distinct.size(), 120u);  // 120 stamps in one second stay below the 999 cap
  // Stamps have a fixed width, so comparing them as strings also compares them in time order.
  for (size_t i = 1; i < first.size(); ++i) EXPECT_LT(first[i - 1], first[i]);
  for (size_t i = 1; i < second.size(); ++i) EXPECT_LT(second[i - 1], second[i]);
}

TEST(TimeText, DisplayAndWeekDays) {
  char text[32];
  EXPECT_EQ(QAV0_QuendalTimeToString("1050315123045000", text), 23);
  EXPECT_STREQ(text, "2005/03/15 12:30:45 000");
  // Years 091 to 109 (1991 to 2009) give a name here, while 090 and 110 give length 0, as do month
  // 13 and day 32.
  struct Case {
    const char* stamp;
    const char* day;  // "" when outside the table
  } cases[] = {
      {"1050315123045000", "Tuesday"}, {"1040229000000000", "Sunday"},
      {"1100101000000000", ""},        {"0901231000000000", ""},
      {"1051301000000000", ""},        {"1050132000000000", ""},
      {"1050431000000000", "Sunday"},  // 31 April is named as 1 May 2005 would be
      {"0910101000000000", "Tuesday"}, {"1091231000000000", "Thursday"},
  };
  for (const Case& c : cases) {
    char day[16] = {};
    int length = QAV0_QuendalTimeToWeekDay(c.stamp, day);
    EXPECT_EQ(length, static_cast<int>(strlen(c.day))) << c.stamp;
    EXPECT_EQ(std::string(day, length), c.day) << c.stamp;
  }
}

}  // namespace
