// The traced routine set (this program runs with QLB_TRACEFILTER=ALL): it
// answers exactly as the plain set and describes each compare in one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "condition_cases.h"
#include "filter.h"
#include "qfn/ras1.h"
#include "qtest/trace_capture.h"
#include "test_table.h"

namespace fltest {
namespace {

class Traced : public ::testing::Test {
 protected:
  // Runs after a failed assertion as well, so detail tracing does not stay on for the next test.
  void TearDown() override { RAS1_Configure("NONE"); }
  static void traceOn() { ASSERT_EQ(RAS1_Configure("(COMP:QLB DETAIL ERROR)"), 0); }
  static void traceOff() { ASSERT_EQ(RAS1_Configure("NONE"), 0); }
  qtest::TraceCapture trace_{nullptr};
};

// The trace level in force at compile time decides which routines an element gets, so tracing is
// switched off before the first filter is built and on before the second. Both filters then test
// the same encoded bytes.
TEST_F(Traced, SameStatusAsThePlainSetOnEveryCase) {
  const auto rows = generateRows(60, 11);
  for (const auto& c : conditionCases()) {
    traceOff();
    Compiled plain(c.plan.bytes(), c.pool.bytes());
    traceOn();
    Compiled traced(c.plan.bytes(), c.pool.bytes());
    ASSERT_EQ(plain.status(), 0) << c.name;
    ASSERT_EQ(traced.status(), 0) << c.name;
    const auto& pe = plain.handle().filter->elements;
    const auto& te = traced.handle().filter->elements;
    // Without this check the status comparison could pass by running the plain routines twice.
    for (size_t i = 0; i < pe.size(); ++i) {
      EXPECT_NE(pe[i].routine, te[i].routine)
          << c.name << " element " << i << " was not given its traced twin";
    }
    for (const TableRow& r : rows) {
      const Row bytes = r.encode();
      ASSERT_EQ(traced.test(bytes), plain.test(bytes)) << c.name;
    }
  }
  // Guards against a traced set that answers correctly but writes nothing.
  EXPECT_FALSE(trace_.Lines().empty());
}

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// The element ids are hexadecimal and the next id is padded to four places, hence the two blanks
// before 22. A true compare names idTrue, so 33 must not appear there. The tail carries length 8,
// offset 20 (kFix) and type 452.
TEST_F(Traced, TrueCompareLineNamesItsMemberOutcomeAndNextElement) {
  traceOn();
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement e;
  e.op = 4;
  e.col = kFix;
  e.colLen = kFixLen;
  e.type = 452;
  e.lit2 = 1;
  e.valueLen = kFixLen;
  e.id = 0x11;
  e.idTrue = 0x22;
  e.idFalse = 0x33;
  e.name = "HOST";
  plan.record(kRecord).add(e);
  pool.text(1, "ABC     ");
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  // Drops whatever compiling wrote, so that only lines of the compare are searched.
  trace_.Clear();
  TableRow r;
  r.fix = "ABC     ";
  EXPECT_EQ(f.test(r), 0);
  const std::vector<std::string> lines = trace_.Lines();
  bool found = false;
  for (const auto& l : lines) {
    if (contains(l, "ColEQLit True  id=11->  22 st=0") && contains(l, "HOST/l8/o20/t452"))
      found = true;
  }
  EXPECT_TRUE(found) << (lines.empty() ? std::string("no lines") : lines.front());
}

// An operation without a definition still compiles; its row is answered 1 (false) and the line is
// the visible sign of the cause.
TEST_F(Traced, UndefinedDoubleFormWritesItsLineAndIsFalse) {
  traceOn();
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement e;
  e.op = 4;
  e.type = 1000;
  e.slot = 24;
  plan.record(kRecord).add(e);
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  trace_.Clear();
  EXPECT_EQ(f.test(TableRow{}), 1);
  bool found = false;
  for (const auto& l : trace_.Lines())
    found = found || contains(l, "Operation is not defined and returns false.");
  EXPECT_TRUE(found);
}

// The column holds 12 bytes with its prefix, so at most 10 of text, and a prefix of 200 is
// refused. The plain member reports this under the default name with the eyecatcher and status 58,
// then its traced twin writes the usual line for the false outcome; one of each is expected.
TEST_F(Traced, BadVariableLengthIsReportedByThePlainMemberToo) {
  traceOn();
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement e;
  e.op = 4;
  e.col = kVar;
  e.colLen = kVarLen;
  e.type = 448;
  e.slot = 6;
  e.col2 = kVarb;
  e.len2 = kVarLen;
  e.flags2 = 0x0160;
  plan.record(kRecord).add(e);
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  trace_.Clear();
  Row r(kRecord);
  r.w().u16(kVar, 200);  // longer than the column allows
  EXPECT_EQ(f.test(r), 1);
  int withDefaultName = 0, withTraceName = 0;
  for (const auto& l : trace_.Lines()) {
    if (contains(l, "ColToColELEM Error") && contains(l, "st=58")) ++withDefaultName;
    if (contains(l, "ColEQCol False")) ++withTraceName;
  }
  EXPECT_EQ(withDefaultName, 1);
  EXPECT_EQ(withTraceName, 1);
}

struct SecretCompare {
  const char* column;
  bool text;
  bool marked;  // marked secret by the caller rather than by its name
};

// The compare lines of a secret column show neither the row's value nor the threshold,
// whether the name or the caller makes it secret; the line itself is still written.
TEST_F(Traced, CompareLinesOfSecretColumnsShowNoValue) {
  // Text and number columns each appear once secret by name and once marked by the caller, because
  // text writers show values in dumps and numeric writers show them in the line.
  const SecretCompare cases[] = {{"PASSWORD", true, false},
                                 {"CONTEXT", true, true},
                                 {"APIKEY", false, false},
                                 {"LIMIT", false, true}};
  // The row's and the threshold's values as text, hex dump and decimal.
  const char* const leaks[] = {"ROWPW",    "LITPW",    "524F5750",   "4C495450",  "5054494C",
                               "534F5353", "53534F53", "1397707603", "1280922704"};
  for (const SecretCompare& c : cases) {
    SCOPED_TRACE(c.column);
    traceOn();
    PlanBuilder plan;
    PoolBuilder pool;
    PlanElement e;
    e.op = 4;  // EQ
    e.lit2 = 1;
    e.name = c.column;
    if (c.text) {
      e.col = kFix;
      e.colLen = e.valueLen = kFixLen;
      e.type = 452;
      pool.text(1, "LITPW456");
    } else {
      e.col = kS32;
      e.colLen = e.valueLen = 4;
      e.type = 496;
      e.slot = 10;
      pool.i32(1, 0x4C495450);
    }
    plan.record(kRecord).add(e);
    Compiled f(plan.bytes(), pool.bytes());
    ASSERT_EQ(f.status(), 0);
    if (c.marked) {
      // Marking needs the handle, so it comes after compiling but before the first row is tested.
      ASSERT_EQ(FLT1_MarkSecretColumn(f.handle(), c.column), 0);
    }
    trace_.Clear();
    TableRow r;
    r.fix = "ROWPW123";
    r.s32 = 0x534F5353;
    // The operands differ, so the compare is false and still has a line to write.
    EXPECT_EQ(f.test(r), 1);
    const std::string text = trace_.Text();
    for (const char* leak : leaks) EXPECT_FALSE(contains(text, leak)) << leak << "\n" << text;
    // These two checks keep the leak search honest: an empty trace would contain no leaks either.
    EXPECT_TRUE(contains(text, "ColEQ")) << text;
    EXPECT_TRUE(contains(text, "********")) << text;
  }
  // A plain column keeps its values in the line.
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement e;
  e.op = 4;
  e.lit2 = 1;
  e.name = "CPU";
  e.col = kS32;
  e.colLen = e.valueLen = 4;
  e.type = 496;
  e.slot = 10;
  pool.i32(1, 90);
  plan.record(kRecord).add(e);
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  trace_.Clear();
  TableRow r;
  // The decimal form of 0x534F5353, the number used for the secret columns above. Finding it here
  // shows that the search sees a value when nothing masks it.
  r.s32 = 1397707603;
  EXPECT_EQ(f.test(r), 1);
  EXPECT_TRUE(contains(trace_.Text(), "1397707603")) << trace_.Text();
  EXPECT_FALSE(contains(trace_.Text(), "********"));
}

}  // namespace
}  // namespace fltest
