// A table of conditions over the test table, each with the same condition
// computed directly on the row.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plan_builder.h"
#include "test_table.h"

namespace fltest {

struct ConditionCase {
  std::string name;
  PlanBuilder plan;
  PoolBuilder pool;
  std::function<bool(const TableRow&)> expect;
};

// Every operator on every column type, column against literal and against
// column, functions, and AND/OR laid out by jumps.
std::vector<ConditionCase> conditionCases();

}  // namespace fltest
