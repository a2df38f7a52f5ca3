// The routine tables: for each operator and function, 35 slots (seven data
// type groups of five operand forms), in a plain and a traced set.
#pragma once

#include <cstdint>

#include "filter.h"

namespace qlbsieve {

constexpr int32_t kSlots = 35;
constexpr int32_t kLocaleSlotShift = 25;

struct RoutineTable {
  const Routine* slots;
  int32_t size;  // 35, or 1 for the always-true, MKTIME and search tables
  Routine at(int32_t slot) const { return slot >= 0 && slot < size ? slots[slot] : nullptr; }
};

// The operator's table; 1 (and the table unchanged) for an unsupported operator.
int32_t VXO2_SetFilterRoutine(Element& e, int16_t op, RoutineTable& table);
// The function's table; 1 for an unsupported function code.
int32_t VXO2_SetFunctionRoutine(Element& e, uint32_t function, RoutineTable& table);

// Table names compare in their first 10 characters, trailing blanks aside.
bool sameTableName(const char* a, const char* b);

// Whole sets, for checking their shape.
struct RoutineSet {
  RoutineTable eq, ne, lt, gt, le, ge, like, str, reg, chg, always, mktime, search;
};
const RoutineSet& plainSet();
const RoutineSet& tracedSet();

}  // namespace qlbsieve
