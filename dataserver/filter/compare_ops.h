// The final test of every compare member: the operator applied to a
// three-way result, or directly to two values.
#pragma once

#include <cstdint>

#include "codes.h"

namespace qlbsieve {

template <uint32_t Op>
constexpr int32_t test(int64_t c) {
  bool ok = false;
  if constexpr (Op == kOpEQ)
    ok = c == 0;
  else if constexpr (Op == kOpNE)
    ok = c != 0;
  else if constexpr (Op == kOpLT)
    ok = c < 0;
  else if constexpr (Op == kOpGT)
    ok = c > 0;
  else if constexpr (Op == kOpLE)
    ok = c <= 0;
  else if constexpr (Op == kOpGE)
    ok = c >= 0;
  return ok ? kTrue : kFalse;
}

// Doubles compare by IEEE-754 rules: with a NaN only NE holds.
template <uint32_t Op>
constexpr int32_t testValues(double a, double b) {
  bool ok = false;
  if constexpr (Op == kOpEQ)
    ok = a == b;
  else if constexpr (Op == kOpNE)
    ok = a != b;
  else if constexpr (Op == kOpLT)
    ok = a < b;
  else if constexpr (Op == kOpGT)
    ok = a > b;
  else if constexpr (Op == kOpLE)
    ok = a <= b;
  else if constexpr (Op == kOpGE)
    ok = a >= b;
  return ok ? kTrue : kFalse;
}

template <uint32_t Op>
constexpr int32_t testValues(int64_t a, int64_t b) {
  return test<Op>(a < b ? -1 : (a > b ? 1 : 0));
}

}  // namespace qlbsieve
