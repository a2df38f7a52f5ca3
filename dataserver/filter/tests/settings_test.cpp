// Settings of the change functions, read when a change element is compiled
// (this program runs with QLB_RATE_ENABLEFIRE=YES and QLB_RATE_CACHE_SIZE=16).
#include <gtest/gtest.h>

#include "filter.h"
#include "plan_builder.h"
#include "test_table.h"

namespace fltest {
namespace {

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
  for (int32_t k = 0; k < 1000; ++k) {
    TableRow r;
    r.s32 = k;
    if (f->test(r) == 1000) ++refused;
  }
  EXPECT_GT(refused, 0);
  EXPECT_LE(table->currentHeap, table->heapLimit);
}

}  // namespace
}  // namespace fltest
