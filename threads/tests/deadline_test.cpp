// Time-out arithmetic of the timed condition wait.
#include "deadline.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using qth::detail::ClockReading;
using qth::detail::DeadlinePassed;
using qth::detail::MillisUntil;

// Rows hold now before deadline, while the functions under test take the deadline first, so the
// calls below swap the two.
struct MillisCase {
  const char* name;
  ClockReading now;
  ClockReading deadline;
  std::uint64_t millis;
};

TEST(QthDeadline, MillisecondsUntilDeadline) {
  // The deadline's nanoseconds may be the smaller ones: from 100.7 s to 102.2 s is 2 s less
  // 500000000 ns, hence 1500. A part of a millisecond is cut off, so 2999999 ns gives 2.
  const MillisCase cases[] = {
      {"one and a half seconds", {100, 0}, {101, 500000000}, 1500},
      {"less than a millisecond", {100, 0}, {100, 400000}, 0},
      {"remainder dropped", {100, 1000000}, {100, 3999999}, 2},
      {"borrow a second", {100, 700000000}, {102, 200000000}, 1500},
      {"borrow down to zero", {100, 999600000}, {101, 0}, 0},
      {"whole seconds", {5, 250}, {65, 250}, 60000},
      // 4294968 s ahead no longer fits a 32-bit millisecond count; it must
      // not wrap to a short wait (it would be 704 ms).
      {"beyond 32 bits", {1000000000, 0}, {1004294968, 0}, 4294968000ull},
      {"largest seconds", {0, 0}, {INT32_MAX, 0}, std::uint64_t{INT32_MAX} * 1000},
  };
  for (const MillisCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Two rows expect 0 milliseconds for a deadline that is still ahead, so a count of 0 must not
    // be read as passed.
    ASSERT_FALSE(DeadlinePassed(c.deadline, c.now));
    EXPECT_EQ(MillisUntil(c.deadline, c.now), c.millis);
  }
}

struct PassedCase {
  const char* name;
  ClockReading now;
  ClockReading deadline;
  bool passed;
};

TEST(QthDeadline, EqualOrEarlierCountsAsPassed) {
  // Seconds decide first and nanoseconds only break a tie. Seconds are signed: {-1, 999999999}
  // lies one nanosecond before {0, 0}.
  const PassedCase cases[] = {
      {"equal", {100, 500}, {100, 500}, true},
      {"earlier second, later nanos", {100, 0}, {99, 999999999}, true},
      {"same second, earlier nanos", {100, 500}, {100, 499}, true},
      {"one nanosecond ahead", {100, 500}, {100, 501}, false},
      {"next second, smaller nanos", {100, 900000000}, {101, 0}, false},
      {"negative seconds", {0, 0}, {-1, 999999999}, true},
  };
  for (const PassedCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeadlinePassed(c.deadline, c.now), c.passed);
  }
}

}  // namespace
