// Column-against-column compares of unlike columns: widths, signedness,
// decimal places and numbers held as text.
#include <gtest/gtest.h>

#include <functional>

#include "plan_builder.h"
#include "test_table.h"

namespace fltest {
namespace {

// One side of a compare. build() spreads these values over different plan fields for the first and
// the second operand.
struct Operand {
  uint32_t col;
  int16_t len;  // column length; for numbers the decimal places go in places
  int16_t type;
  // Bits 0x30 tell build() that len2 is to carry the length; without them it carries the decimal
  // places.
  uint16_t flags;  // low byte of the flag word
  int16_t places;
};

struct ConvCase {
  const char* name;
  Operand first, second;
  // Writes only the columns that matter to the case, into a fresh row.
  std::function<void(Row&)> fill;
  uint32_t op;
  bool expect;
};

// The caller owns the returned object; the test puts it straight into a unique_ptr.
Compiled* build(const ConvCase& c) {
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement e;
  e.altOp = uint16_t(c.op);
  e.col = c.first.col;
  e.colLen = c.first.len;
  e.type = c.first.type;
  e.flags1 = uint16_t(0x0300 | c.first.flags);
  e.scale1 = c.first.places;
  e.col2 = c.second.col;
  // The second operand has one field for two meanings: a number such as kS32bop (0x04) passes its
  // places, a text operand (0x20) its length. The first operand has colLen and scale1 for these.
  e.len2 = (c.second.flags & 0x30) ? c.second.len : c.second.places;
  e.type2 = c.second.type;
  e.flags2 = uint16_t(0x0200 | c.second.flags);
  // Refers to the descriptor added to the pool below.
  e.lit2 = 1;
  plan.record(kRecord).add(e);
  pool.descriptor(1, "SECOND");
  return new Compiled(plan.bytes(), pool.bytes());
}

class Conversion : public ::testing::TestWithParam<ConvCase> {};

TEST_P(Conversion, ComparesByValue) {
  const ConvCase& c = GetParam();
  std::unique_ptr<Compiled> f(build(c));
  ASSERT_EQ(f->status(), 0);
  Row r(kRecord);
  c.fill(r);
  // A result of 0 means the row passes. Text without a number, "abc", is expected to fail under
  // both 4 and 5, so not-equal is not simply the negation of equal.
  EXPECT_EQ(f->test(r) == 0, c.expect);
}

const Operand kS32op{kS32, 4, 496, 0x04, 0};
const Operand kU32op{kU32b, 4, 1006, 0x84, 0};
const Operand kS16op{kS16, 2, 500, 0x02, 0};
const Operand kS32bop{kS32b, 4, 496, 0x04, 0};
// Works on a copy, so the shared constants keep their zero places.
Operand scaled(Operand o, int16_t places) {
  o.places = places;
  return o;
}
const Operand kText{kFix, kFixLen, 452, 0x20, 0};

void text(Row& r, const std::string& s) { r.w().text(kFix, s, kFixLen); }

INSTANTIATE_TEST_SUITE_P(Cases, Conversion,
                         ::testing::Values(
                             // Each operand keeps its own signedness: -1 is below an unsigned 1.
                             ConvCase{"signed_below_unsigned", kS32op, kU32op,
                                      [](Row& r) {
                                        r.w().u32(kS32, uint32_t(-1));
                                        r.w().u32(kU32b, 1);
                                      },
                                      6, true},
                             ConvCase{"unsigned_large_above_signed", kS32op, kU32op,
                                      [](Row& r) {
                                        // Read as signed, 0xFFFFFFFF would be -1 and 5 would not
                                        // be below it.
                                        r.w().u32(kS32, 5);
                                        r.w().u32(kU32b, 0xFFFFFFFFu);
                                      },
                                      6, true},
                             ConvCase{"short_below_long", kS16op, kS32bop,
                                      [](Row& r) {
                                        // 0xFFFF is -1 in a signed 16-bit column. Widened without
                                        // its sign it would be 65535, and the compare would fail.
                                        r.w().u16(kS16, 0xFFFF);
                                        r.w().u32(kS32b, 1);
                                      },
                                      6, true},
                             ConvCase{"places_123_45_above_123_4", scaled(kS32op, 2),
                                      scaled(kS32bop, 1),
                                      [](Row& r) {
                                        // With two places this is 123.45, against 123.4 below.
                                        // Cutting it to one place would make the two equal and
                                        // lose the difference.
                                        r.w().u32(kS32, 12345);
                                        r.w().u32(kS32b, 1234);
                                      },
                                      7, true},
                             ConvCase{"places_equal_values", scaled(kS32op, 2), scaled(kS32bop, 1),
                                      [](Row& r) {
                                        // 123.40 equals 123.4 although the stored integers differ
                                        // by a factor of ten.
                                        r.w().u32(kS32, 12340);
                                        r.w().u32(kS32b, 1234);
                                      },
                                      4, true},
                             ConvCase{"text_rounded_to_places", kText, scaled(kS32bop, 2),
                                      [](Row& r) {
                                        // Rounded to two places this is 123.46, stored as 12346;
                                        // cutting it off would give 12345 and no match.
                                        text(r, "123.456");
                                        r.w().u32(kS32b, 12346);
                                      },
                                      4, true},
                             ConvCase{"text_read_up_to_junk", kText, scaled(kS32bop, 1),
                                      [](Row& r) {
                                        // Reading stops at the x, and 12.5 at one place is 125.
                                        text(r, "12.5x");
                                        r.w().u32(kS32b, 125);
                                      },
                                      4, true},
                             ConvCase{"text_not_a_number_eq", kText, scaled(kS32bop, 1),
                                      [](Row& r) { text(r, "abc"); }, 4, false},
                             ConvCase{"text_not_a_number_ne", kText, scaled(kS32bop, 1),
                                      [](Row& r) { text(r, "abc"); }, 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs all six operators because a plain negation would let either equal or not-equal pass.
TEST(Conversion, TextOperandWithoutScalingMarkIsFalseForEveryOperator) {
  for (uint32_t op : {4u, 5u, 6u, 7u, 8u, 9u}) {
    PlanBuilder plan;
    PoolBuilder pool;
    PlanElement e;
    // Here the operator sits in op with a slot, as for like columns, and altOp is left alone.
    e.op = op;
    e.slot = 11;
    e.col = kS32;
    e.colLen = 4;
    e.type = 496;
    // Unlike the words made by build(), neither flag word has 0x0200 set, although the second
    // operand is still marked as text by 0x20.
    e.flags1 = 0x0104;
    e.col2 = kFix;
    e.len2 = kFixLen;
    e.flags2 = 0x0020;
    plan.record(kRecord).add(e);
    Compiled f(plan.bytes(), pool.bytes());
    ASSERT_EQ(f.status(), 0);
    Row r(kRecord);
    text(r, "1");
    // Checks for exactly 1, not just for any non-zero result.
    EXPECT_EQ(f.test(r), 1) << op;
  }
}

}  // namespace
}  // namespace fltest
