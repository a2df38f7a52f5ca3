// The forms a row test takes, chosen when the steps are built. A plan whose elements are
// all inline compares joined only by AND (or only by OR) evaluates every compare and
// combines the results, with no branch on any of them. Short chains of the common operand
// forms get a loop made for their exact forms, with no dispatch at all; other chains
// dispatch each step on its form. Every other plan walks its steps by their jumps.
#pragma once

#include <cstdint>

#include "filter.h"

namespace qlbsieve {

// Chains of up to this many elements get a row test of their own.
constexpr int32_t kMaxChain = 4;
// Chains of up to this many elements of the common forms (kInt16 to kText8) get a loop
// made for their forms.
constexpr int32_t kMaxShapedChain = 3;

// The row test for the filter's steps.
RowTest ChooseRowTest(const Filter& f);

}  // namespace qlbsieve
