// Settings of the change functions, read when a change element is compiled
// (this program runs with QLB_RATE_ENABLEFIRE=YES and QLB_RATE_CACHE_SIZE=16).
#include <gtest/gtest.h>

#include "filter.h"
#include "plan_builder.h"
#include "qtest/trace_capture.h"
#include "test_table.h"

namespace fltest {
namespace {

// The caller owns the returned object, so the tests wrap it in a unique_ptr. Column kS32 is both
// key and measured value, which makes each new s32 a new key, and target 0 leaves the result in
// the element itself, where the tests read it.
Compiled* changeFilter(uint32_t function, PlanBuilder& plan, PoolBuilder& pool) {
  PlanElement chg;
  chg.function = function;
  chg.col = kS32;
  chg.colLen = 4;
  chg.type = 496;
  chg.slot = 10;
  chg.lit1 = 1;
  chg.lit2 = 2;
  chg.target = 0;
  plan.record(kRecord).add(chg);
  pool.raw(1, 32 + 4, 0);
  pool.change(2, 0, {{int16_t(kS32), 4}});
  return new Compiled(plan.bytes(), pool.bytes());
}

TEST(RateSettings, FireOnFirstSampleHandsTheCurrentValue) {
  PlanBuilder plan;
  PoolBuilder pool;
  std::unique_ptr<Compiled> f(changeFilter(15, plan, pool));
  ASSERT_EQ(f->status(), 0);
  ASSERT_EQ(FLT1_BeginSample(f->handle(), 0), 0);
  TableRow r;
  r.s32 = 42;
  EXPECT_EQ(f->test(r), 0);
  EXPECT_EQ(f->handle().filter->elements[0].result1, 42);
}

// The fire setting does not reach function 16: its first row is answered 207, where function 15
// answers 0.
TEST(RateSettings, PercentageFunctionKeepsTheOptionAsSent) {
  PlanBuilder plan;
  PoolBuilder pool;
  std::unique_ptr<Compiled> f(changeFilter(16, plan, pool));
  ASSERT_EQ(f->status(), 0);
  FLT1_BeginSample(f->handle(), 0);
  TableRow r;
  EXPECT_EQ(f->test(r), 207);
}

TEST(RateSettings, CacheSizeLimitsEachChangeTable) {
  PlanBuilder plan;
  PoolBuilder pool;
  std::unique_ptr<Compiled> f(changeFilter(15, plan, pool));
  ASSERT_EQ(f->status(), 0);
  const auto* table = f->handle().filter->elements[0].change->table.get();
  EXPECT_EQ(table->heapLimit, 16u * 1024u);
  FLT1_BeginSample(f->handle(), 0);
  int refused = 0;
  // Each value is a new key that needs its own record, and 1000 of them are more than 16384 bytes
  // can hold. Status 1000 marks a refused record and is unrelated to the loop count.
  for (int32_t k = 0; k < 1000; ++k) {
    TableRow r;
    r.s32 = k;
    if (f->test(r) == 1000) ++refused;
  }
  EXPECT_GT(refused, 0);
  EXPECT_LE(table->currentHeap, table->heapLimit);
}

// The setting read again for each change element: kilobytes from 0 (no limit) up; a text
// that is no such number is refused with a trace and the 8192 of the default kept.
TEST(RateSettings, ACacheSizeThatIsNoNumberKeepsTheDefaultLimit) {
  // The whole text must be a number: 16k is refused although it begins with digits, and the twenty
  // nines overflow 64 bits.
  const struct {
    const char* text;
    uint64_t limit;
    bool refused;
  } cases[] = {{"16", 16u * 1024u, false},  {"0", 0, false},
               {"1", 1024, false},          {"abc", 8192u * 1024u, true},
               {"-5", 8192u * 1024u, true}, {"16k", 8192u * 1024u, true},
               {"", 8192u * 1024u, true},   {"99999999999999999999", 8192u * 1024u, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Set before the filter is compiled, because that is when the element takes its limit.
    ASSERT_EQ(setenv("QLB_RATE_CACHE_SIZE", c.text, 1), 0);
    qtest::TraceCapture trace("ERROR");
    PlanBuilder plan;
    PoolBuilder pool;
    std::unique_ptr<Compiled> f(changeFilter(15, plan, pool));
    ASSERT_EQ(f->status(), 0);
    EXPECT_EQ(f->handle().filter->elements[0].change->table->heapLimit, c.limit);
    EXPECT_EQ(trace.Has(std::string("setting QLB_RATE_CACHE_SIZE=") + c.text + " refused"),
              c.refused);
  }
  // The environment is shared by the whole process, so the starting value is put back for other
  // tests.
  setenv("QLB_RATE_CACHE_SIZE", "16", 1);
}

}  // namespace
}  // namespace fltest
