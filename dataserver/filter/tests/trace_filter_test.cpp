// The trace-filter setting naming one table (this program runs with
// QLB_TRACEFILTER=TRACED): only that table's filters get the traced set.
#include <gtest/gtest.h>

#include "filter.h"
#include "plan_builder.h"
#include "qfn/ras1.h"
#include "routine_tables.h"
#include "test_table.h"

namespace fltest {
namespace {

bool tracedRoutine(const std::string& table) {
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement e;
  e.op = 4;
  e.col = kS32;
  e.colLen = 4;
  e.type = 496;
  e.slot = 10;
  e.lit2 = 1;
  e.valueLen = 4;
  plan.table(table).record(kRecord).add(e);
  pool.i32(1, 1);
  Compiled f(plan.bytes(), pool.bytes());
  EXPECT_EQ(f.status(), 0);
  return f.handle().filter->elements[0].routine == qlbsieve::tracedSet().eq.slots[10];
}

TEST(TraceFilter, OnlyTheNamedTableIsTracedAndOnlyWithDetailOn) {
  RAS1_Configure("NONE");
  EXPECT_FALSE(tracedRoutine("TRACED"));
  ASSERT_EQ(RAS1_Configure("(COMP:QLB DETAIL)"), 0);
  EXPECT_TRUE(tracedRoutine("TRACED"));
  EXPECT_FALSE(tracedRoutine("OTHER"));
  RAS1_Configure("NONE");
}

}  // namespace
}  // namespace fltest
