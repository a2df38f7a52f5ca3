// Time-stamp arithmetic (this program runs with TZ=UTC).
#include <gtest/gtest.h>

#include <string>

#include "functions.h"
#include "plan_builder.h"
#include "test_table.h"

namespace fltest {
namespace {

struct TimeCase {
  const char* name;
  // Sixteen digits: a century digit, YYMMDD, HHMMSS and three digits of milliseconds. The
  // increment is a number followed by a unit letter.
  std::string stamp;
  std::string increment;
  char sign;
  int32_t status;
  std::string result;
};

class MakeTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(MakeTime, MovesTheStamp) {
  const TimeCase& c = GetParam();
  uint8_t out[16];
  // The fill shows whether a failed call wrote to the buffer, since x cannot occur in a stamp.
  std::memset(out, 'x', sizeof out);
  int32_t outLen = 0;
  const int32_t st = qlbsieve::VXO2_MakeTime(
      reinterpret_cast<const uint8_t*>(c.stamp.data()), int32_t(c.stamp.size()),
      reinterpret_cast<const uint8_t*>(c.increment.data()), int32_t(c.increment.size()),
      uint8_t(c.sign), out, &outLen);
  EXPECT_EQ(st, c.status);
  if (st == 0) {
    EXPECT_EQ(outLen, 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 16), c.result);
  } else {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 16), std::string(16, 'x'));  // untouched
  }
}

// The units are T for milliseconds, S for seconds, M for minutes and D for days. In the borrow
// case 10.200 seconds less 500 milliseconds gives 09.700. Month 13 becomes January of the next
// year even though nothing is added. A wrong stamp length gives 58, a character that is no digit
// 57 and an unknown unit 71.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeTime,
    ::testing::Values(
        TimeCase{"millisecond_carries_into_next_day", "1081217235959999", "1T", '+', 0,
                 "1081218000000000"},
        TimeCase{"leap_day", "1080301000000000", "1D", '-', 0, "1080229000000000"},
        TimeCase{"borrow_milliseconds", "1080301120010200", "500T", '-', 0, "1080301120009700"},
        TimeCase{"zero_days", "1080301120010200", "0D", '+', 0, "1080301120010200"},
        TimeCase{"minutes", "1080301235500000", "15M", '+', 0, "1080302001000000"},
        TimeCase{"month_13_normalised", "1081301000000000", "0S", '+', 0, "1090101000000000"},
        TimeCase{"short_stamp", "108030100000000", "1D", '+', 58, ""},
        TimeCase{"not_digits", "10803010000000x0", "1D", '+', 57, ""},
        TimeCase{"lower_case_unit", "1080301000000000", "1d", '+', 71, ""},
        TimeCase{"no_month_unit", "1080301000000000", "1Y", '+', 71, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MakeTime, FunctionElementFeedsTheCompareThatFollows) {
  // Element 0 moves the row's stamp by 15 minutes into element 1's function
  // value; element 1 compares it with a literal stamp.
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement mk;
  mk.function = 8;
  mk.col = 0;
  mk.colLen = 16;
  mk.type = 452;
  // For function 8, lit1 is the sign, lit2 the increment and valueLen the increment's length, here
  // three for 15M.
  mk.lit1 = 1;
  mk.lit2 = 2;
  mk.valueLen = 3;
  mk.target = 1;
  mk.parmIndex = 0;
  PlanElement eq;
  eq.op = 4;
  eq.slot = 3;
  eq.type = 452;
  eq.lit1 = 3;
  eq.lit2 = 4;
  eq.valueLen = 16;
  plan.record(32).add(mk).add(eq);
  pool.text(1, "+");
  pool.text(2, "15M");
  // Element 1 reads this entry through lit1 as its function value, and element 0 puts the moved
  // stamp there. It needs the full 16 bytes; the next test is refused for having 8.
  pool.text(3, std::string(16, '0'));
  pool.text(4, "1080301001500000");
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  Row r(32);
  r.w().text(0, "1080301000000000", 16);
  // Midnight plus 15 minutes is 00:15, the literal in entry 4. The second row starts at 00:01,
  // gives 00:16 and so compares false.
  EXPECT_EQ(f.test(r), 0);
  r.w().text(0, "1080301000100000", 16);
  EXPECT_EQ(f.test(r), 1);
  r.w().text(0, "10803010001000xx", 16);
  EXPECT_EQ(f.test(r), 1);  // the MKTIME element fails and takes its false jump
}

TEST(MakeTime, TargetTooSmallForAStampIsRefused) {
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement mk;
  mk.function = 8;
  mk.colLen = 16;
  mk.lit2 = 2;
  mk.valueLen = 2;
  mk.target = 1;
  PlanElement eq;
  eq.op = 4;
  eq.slot = 3;
  // Both literals may share entry 3, because the filter is refused at creation for its eight bytes
  // and no row is tested.
  eq.lit1 = 3;
  eq.lit2 = 3;
  eq.valueLen = 8;
  plan.record(32).add(mk).add(eq);
  pool.text(2, "1D");
  pool.text(3, std::string(8, '0'));
  Compiled f(plan.bytes(), pool.bytes());
  EXPECT_EQ(f.status(), 6);
}

}  // namespace
}  // namespace fltest
