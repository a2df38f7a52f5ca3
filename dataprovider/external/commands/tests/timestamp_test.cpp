// Timestamp: rounding, comparisons, carries and borrows, elapsed time, times past 2038,
// and the class's members exported by name.
#include "gnxhost_commands/timestamp.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

namespace gnxhost {
namespace {

Timestamp At(int64_t seconds, int32_t microseconds) {
  Timestamp t;
  t.set(seconds, microseconds);
  return t;
}

TEST(Timestamp, DefaultIsZero) {
  Timestamp t;
  EXPECT_EQ(t.timeInSeconds(), 0u);
  EXPECT_EQ(t.timeInMilliseconds(), 0u);
  EXPECT_EQ(static_cast<unsigned long>(t), 0ul);
}

TEST(Timestamp, RoundingAndComparisonsWithANumber) {
  struct Case {
    int64_t seconds;
    int32_t microseconds;
    uint32_t rounded;
    uint32_t milliseconds;
  };
  const Case cases[] = {
      {9, 500000, 9, 9500},
      {9, 500001, 10, 9500},
      {9, 600000, 10, 9600},
      {9, 999999, 10, 9999},
      {4294968, 0, 4294968, 704},                   // milliseconds wrap at 2^32
      {int64_t{1} << 32, 700000, 1, 700},           // past 2106: the 32-bit results wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    Timestamp t = At(c.seconds, c.microseconds);
    EXPECT_EQ(t.timeInSeconds(), c.rounded);
    EXPECT_EQ(static_cast<unsigned long>(t), c.rounded);
    EXPECT_EQ(t.timeInMilliseconds(), c.milliseconds);
    EXPECT_EQ(t == c.rounded, 1);
    EXPECT_EQ(t < c.rounded, 0);
    EXPECT_EQ(t <= c.rounded, 1);
    EXPECT_EQ(t >= c.rounded, 1);
    EXPECT_EQ(t > c.rounded, 0);
    EXPECT_EQ(t < c.rounded + 1, 1);
    EXPECT_EQ(t > c.rounded - 1, 1);
  }
}

TEST(Timestamp, AssignNumberAndCopy) {
  Timestamp t = At(3, 42);
  t = 5u;
  EXPECT_EQ(t.seconds(), 5);
  EXPECT_EQ(t.microseconds(), 0);
  EXPECT_EQ(t == 5u, 1);
  Timestamp copy(At(7, 8));
  EXPECT_EQ(copy == At(7, 8), 1);
  t = copy;
  EXPECT_EQ(t == At(7, 8), 1);
}

TEST(Timestamp, ArithmeticCarriesAndBorrowsOnce) {
  struct Case {
    Timestamp left, right;
    bool add;
    int64_t seconds;
    int32_t microseconds;
  };
  const Case cases[] = {
      {At(10, 999999), At(0, 1), true, 11, 0},
      {At(10, 600000), At(1, 600000), true, 12, 200000},
      {At(10, 0), At(9, 1), false, 0, 999999},
      {At(10, 5), At(10, 5), false, 0, 0},
      {At(5, 0), At(6, 500000), false, -2, 500000},
      // Past 2038 the difference stays right.
      {At(int64_t{1} << 31, 250000), At((int64_t{1} << 31) - 3, 500000), false, 2, 750000},
  };
  for (const Case& c : cases) {
    Timestamp t = c.left;
    Timestamp& same = c.add ? (t += c.right) : (t -= c.right);
    EXPECT_EQ(&same, &t);
    EXPECT_EQ(t.seconds(), c.seconds);
    EXPECT_EQ(t.microseconds(), c.microseconds);
  }
}

TEST(Timestamp, ComparisonsBetweenStamps) {
  struct Case {
    Timestamp left, right;
    int16_t less, greater, equal;
  };
  const Case cases[] = {
      {At(5, 10), At(5, 20), 1, 0, 0},
      {At(6, 0), At(5, 999999), 0, 1, 0},
      {At(5, 10), At(5, 10), 0, 0, 1},
      {At(int64_t{1} << 31, 0), At((int64_t{1} << 31) - 1, 0), 0, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.left < c.right, c.less);
    EXPECT_EQ(c.left > c.right, c.greater);
    EXPECT_EQ(c.left == c.right, c.equal);
  }
}

TEST(Timestamp, NowAndElapsedTime) {
  Timestamp before;
  before.now();
  EXPECT_GE(before.microseconds(), 0);
  EXPECT_LE(before.microseconds(), 999999);
  EXPECT_GT(before.seconds(), 1700000000);
  Timestamp started = before;
  started -= At(1, 500000);  // taken 1.5 s earlier
  uint32_t ms = started.elapsedTimeMS();
  EXPECT_GE(ms, 1500u);
  EXPECT_LT(ms, 2500u);
  EXPECT_GE(started.elapsedTime(), 1u);
  EXPECT_LE(started.elapsedTime(), 3u);

  Timestamp recent;
  recent.now();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_GE(recent.elapsedTimeMS(), 30u);
  EXPECT_EQ(recent.elapsedTime(), 0u);
}

// The program is linked with exported symbols; other modules find the members by name.
TEST(Timestamp, MembersAreExportedByName) {
  for (const char* name : {"_ZN7gnxhost9Timestamp3nowEv", "_ZNK7gnxhost9Timestamp13timeInSecondsEv",
                           "_ZNK7gnxhost9Timestamp13elapsedTimeMSEv", "_ZN7gnxhost9TimestamppLERKS0_",
                           "_ZN7gnxhost9TimestampmIERKS0_", "_ZNK7gnxhost9TimestampcvmEv"}) {
    EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
  }
}

}  // namespace
}  // namespace gnxhost
