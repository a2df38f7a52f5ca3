// Conditions of every operator and column type, evaluated by the engine over
// generated rows, against the same condition computed directly; then the
// same plans written by senders of another byte order or character set.
#include <gtest/gtest.h>

#include <iostream>

#include "condition_cases.h"
#include "test_table.h"

namespace fltest {
namespace {

const std::vector<TableRow>& rows() {
  static const std::vector<TableRow> r = generateRows(400, 7);
  return r;
}

// Compiles the blocks and checks every row against the case's own answer.
void expectMatches(const ConditionCase& c, Bytes plan, Bytes pool) {
  Compiled f(plan, pool);
  ASSERT_EQ(f.status(), 0) << c.name;
  int mismatches = 0;
  for (const TableRow& r : rows()) {
    const bool passed = f.test(r) == 0;
    if (passed != c.expect(r) && ++mismatches <= 3) {
      ADD_FAILURE() << c.name << ": engine says " << passed << " for s16=" << r.s16
                    << " u16=" << r.u16 << " s32=" << r.s32 << " u32=" << r.u32 << " dbl=" << r.dbl
                    << " fix='" << r.fix << "' var='" << r.var << "' s32b=" << r.s32b
                    << " u32b=" << r.u32b << " varb='" << r.varb << "'";
    }
  }
}

TEST(FilterConditions, EveryOperatorAndTypeAgreesWithDirectComputation) {
  const auto cases = conditionCases();
  ASSERT_GT(cases.size(), 150u);
  for (const auto& c : cases) expectMatches(c, c.plan.bytes(), c.pool.bytes());
}

TEST(FilterConditions, BothOutcomesOccurForEveryCaseSet) {
  // Guards the value sets: a case that is always true or always false would
  // check nothing about its operator.
  int oneSided = 0;
  for (const auto& c : conditionCases()) {
    bool sawTrue = false, sawFalse = false;
    for (const TableRow& r : rows()) (c.expect(r) ? sawTrue : sawFalse) = true;
    if (!(sawTrue && sawFalse)) {
      ++oneSided;
      std::cout << "one-sided: " << c.name << "\n";
    }
  }
  // The constant cases and literals at a type's maximum (GT and LE) are one-sided.
  EXPECT_LE(oneSided, 6);
}

// A variable column whose length prefix claims more than the column holds is
// not believed: LIKE and STRSCAN read the whole column, prefix bytes included,
// as they would a fixed one. The column holds "ABCDEF" behind a prefix of 2.
TEST(FilterConditions, VariablePrefixLongerThanItsColumnReadsTheWholeColumn) {
  struct Case {
    const char* name;
    bool scan;  // STRSCAN, else LIKE
    std::string literal;
    bool passesWithPrefix;
    bool passesWholeColumn;
  };
  const Case cases[] = {
      {"LIKE 'AB*'", false, "AB*", true, false},
      {"LIKE '*CD*'", false, "*CD*", false, true},
      {"STRSCAN 'AB'", true, "AB", true, true},
      {"STRSCAN 'CD'", true, "CD", false, true},
  };
  Row believed(kRecord);
  believed.w().u16(kVar, 2);
  believed.w().text(kVar + 2, "ABCDEF", 6);
  Row lying = believed;
  lying.w().u16(kVar, 0x7FFF);
  for (const Case& c : cases) {
    PlanElement e;
    e.col = kVar;
    e.colLen = kVarLen;
    e.type = 448;
    e.slot = 5;
    PoolBuilder pool;
    if (c.scan) {
      e.op = 4;
      e.function = 6;
      e.lit1 = 1;
      e.lit2 = 0;
      e.cmpLen = int16_t(c.literal.size());
      pool.text(1, c.literal);
    } else {
      e.op = 59;
      e.lit2 = 1;
      e.valueLen = int16_t(c.literal.size());
      pool.text(1, c.literal, 448);
    }
    PlanBuilder plan;
    plan.record(kRecord).add(e);
    Compiled f(plan.bytes(), pool.bytes());
    ASSERT_EQ(f.status(), 0) << c.name;
    EXPECT_EQ(f.test(believed) == 0, c.passesWithPrefix) << c.name;
    EXPECT_EQ(f.test(lying) == 0, c.passesWholeColumn) << c.name;
  }
}

struct Sender {
  const char* name;
  uint32_t representation;
  bool big;
  Charset charset;
};

class ForeignSender : public ::testing::TestWithParam<Sender> {};

TEST_P(ForeignSender, ConvertedPlansGiveTheSameResults) {
  const Sender s = GetParam();
  for (const auto& c : conditionCases()) {
    Bytes plan = c.plan.bytes(s.big, s.charset);
    Bytes pool = c.pool.bytes(s.big, s.charset);
    ASSERT_EQ(FLT1_TranslateFilterPlanRPX(s.representation, plan.data()), 0) << c.name;
    ASSERT_EQ(FLT1_TranslateLiteralPoolRPX(s.representation, pool.data()), 0) << c.name;
    expectMatches(c, plan, pool);
  }
}

INSTANTIATE_TEST_SUITE_P(Senders, ForeignSender,
                         ::testing::Values(Sender{"BigEndian", 0x00000000, true, Charset::Ascii},
                                           Sender{"Ebcdic", 0x00000011, false, Charset::Ebcdic},
                                           Sender{"BigEndianEbcdic", 0x00000010, true,
                                                  Charset::Ebcdic}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FilterConditions, SameRepresentationLeavesBlocksUntouched) {
  const auto c = conditionCases().front();
  PlanElement old;
  PlanBuilder p;
  old.function = 15;
  old.oldLayout = true;
  p.add(old);
  Bytes plan = p.bytes();
  const Bytes before = plan;
  Bytes pool = c.pool.bytes();
  const Bytes poolBefore = pool;
  EXPECT_EQ(FLT1_TranslateFilterPlanRPX(0x00000001, plan.data()), 0);
  EXPECT_EQ(FLT1_TranslateLiteralPoolRPX(0x00000001, pool.data()), 0);
  EXPECT_EQ(plan, before);  // not even normalised
  EXPECT_EQ(pool, poolBefore);
}

}  // namespace
}  // namespace fltest

namespace fltest {
namespace {

TEST(OlderLayout, TranslationMovesTheFunctionByteAndNameIntoPlace) {
  PlanBuilder p;
  PlanElement e;
  e.function = 15;
  e.oldLayout = true;
  e.name = "CPU";
  p.add(e);
  Bytes plan = p.bytes(true);
  ASSERT_EQ(FLT1_TranslateFilterPlanRPX(0x00000000, plan.data()), 0);
  const uint8_t* el = plan.data() + 32;
  EXPECT_EQ(el[80] | (el[81] << 8) | (el[82] << 16) | (el[83] << 24), 15);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(el + 84), 3), "CPU");
  EXPECT_EQ((el[64] | (el[65] << 8)) & 0x2000, 0x2000);
}

TEST(OlderLayout, CompiledWithoutTranslationItSelectsByItsRealFunction) {
  // A STRSCAN element whose function byte sits directly before its name.
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement e;
  e.function = 6;
  e.oldLayout = true;
  e.name = "HOST";
  e.col = kFix;
  e.colLen = kFixLen;
  e.type = 452;
  e.lit1 = 1;
  e.cmpLen = 2;
  plan.record(kRecord).add(e);
  pool.text(1, "BC");
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  TableRow r;
  r.fix = "ABCD    ";
  EXPECT_EQ(f.test(r), 0);
  r.fix = "XXXX    ";
  EXPECT_EQ(f.test(r), 207);
  FLT1_FILTERINFO* info = nullptr;
  ASSERT_EQ(FLT1_GetFilter(f.handle(), &info), 0);
  EXPECT_EQ(info->functionType, 6u);
  EXPECT_EQ(std::string(info->columnName, 4), "HOST");
}

}  // namespace
}  // namespace fltest
