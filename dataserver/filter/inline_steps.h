// Elements the row walk evaluates in place: the plain compares of a fixed column with a
// literal, whose operand type and length are known once the plan is compiled. Each step
// computes what its routine computes (LongColLit, ShortColLit, FloatColLit, FixColLit)
// with the operator and width fixed, so that the whole compare inlines into the walk.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "compare_ops.h"
#include "filter.h"

namespace qlbsieve {

// The operand forms of the inline steps; kRoutine: the element's routine is called.
enum class StepKind : uint8_t {
  kRoutine,
  kLong,
  kULong,
  kShort,
  kUShort,
  kFloat,
  kText4,  // fixed text of four bytes
  kText8,  // fixed text of eight bytes
  kText,   // fixed text of another length
};

// An element's step: kind and operator in one code, so that the walk takes one switch.
constexpr uint8_t StepCode(StepKind kind, uint32_t op) {
  return kind == StepKind::kRoutine ? 0 : uint8_t(uint32_t(kind) * 8 + (op - kOpEQ));
}

// The walk of a compiled filter: an inline step where an element's routine is a plain
// compare of a form above, else its routine. Traced elements keep their routines (and
// trace lines). Built again whenever a literal is replaced.
void BuildSteps(Filter& f);

namespace steps {

// The byte order of memcmp on whole words: the first byte weighs most.
inline int32_t CompareText4(const uint8_t* a, const uint8_t* b) {
  const uint32_t x = __builtin_bswap32(load<uint32_t>(a)), y = __builtin_bswap32(load<uint32_t>(b));
  return x < y ? -1 : (x > y ? 1 : 0);
}
inline int32_t CompareText8(const uint8_t* a, const uint8_t* b) {
  const uint64_t x = __builtin_bswap64(load<uint64_t>(a)), y = __builtin_bswap64(load<uint64_t>(b));
  return x < y ? -1 : (x > y ? 1 : 0);
}

template <StepKind Kind, uint32_t Op>
inline int32_t Run(const Step& s, const uint8_t* row) {
  const uint8_t* column = row + s.column;
  const uint8_t* literal = s.literal;
  if constexpr (Kind == StepKind::kLong)
    return testValues<Op>(int64_t(ld32(column)), int64_t(ld32(literal)));
  else if constexpr (Kind == StepKind::kULong)
    return testValues<Op>(int64_t(ldu32(column)), int64_t(ldu32(literal)));
  else if constexpr (Kind == StepKind::kShort)
    return testValues<Op>(int64_t(ld16(column)), int64_t(ld16(literal)));
  else if constexpr (Kind == StepKind::kUShort)
    return testValues<Op>(int64_t(ldu16(column)), int64_t(ldu16(literal)));
  else if constexpr (Kind == StepKind::kFloat)
    return testValues<Op>(ldf64(column), ldf64(literal));
  else if constexpr (Op == kOpEQ || Op == kOpNE) {
    bool same;
    if constexpr (Kind == StepKind::kText4)
      same = load<uint32_t>(column) == load<uint32_t>(literal);
    else if constexpr (Kind == StepKind::kText8)
      same = load<uint64_t>(column) == load<uint64_t>(literal);
    else
      same = s.length <= 0 || std::memcmp(column, literal, size_t(s.length)) == 0;
    return (same == (Op == kOpEQ)) ? kTrue : kFalse;
  } else if constexpr (Kind == StepKind::kText4) {
    return test<Op>(CompareText4(column, literal));
  } else if constexpr (Kind == StepKind::kText8) {
    return test<Op>(CompareText8(column, literal));
  } else {
    return test<Op>(s.length <= 0 ? 0 : std::memcmp(column, literal, size_t(s.length)));
  }
}

}  // namespace steps

// What RunInline gives for an element whose routine must be called.
constexpr int32_t kCallRoutine = INT32_MIN;

// The element's result (kTrue or kFalse) on the row, or kCallRoutine.
inline int32_t RunInline(const Step& s, const uint8_t* row) {
#define QLB_STEP_CASES(KIND)                          \
  case StepCode(StepKind::KIND, kOpEQ):               \
    return steps::Run<StepKind::KIND, kOpEQ>(s, row); \
  case StepCode(StepKind::KIND, kOpNE):               \
    return steps::Run<StepKind::KIND, kOpNE>(s, row); \
  case StepCode(StepKind::KIND, kOpLT):               \
    return steps::Run<StepKind::KIND, kOpLT>(s, row); \
  case StepCode(StepKind::KIND, kOpGT):               \
    return steps::Run<StepKind::KIND, kOpGT>(s, row); \
  case StepCode(StepKind::KIND, kOpLE):               \
    return steps::Run<StepKind::KIND, kOpLE>(s, row); \
  case StepCode(StepKind::KIND, kOpGE):               \
    return steps::Run<StepKind::KIND, kOpGE>(s, row);
  switch (s.code) {
    QLB_STEP_CASES(kLong)
    QLB_STEP_CASES(kULong)
    QLB_STEP_CASES(kShort)
    QLB_STEP_CASES(kUShort)
    QLB_STEP_CASES(kFloat)
    QLB_STEP_CASES(kText4)
    QLB_STEP_CASES(kText8)
    QLB_STEP_CASES(kText)
    default:
      return kCallRoutine;
  }
#undef QLB_STEP_CASES
}

// The element's result on the row: the step's, or its routine's.
inline int32_t RunStep(const Step& s, const uint8_t* row) {
  const int32_t status = RunInline(s, row);
  return status == kCallRoutine ? s.element->routine(*s.element, row) : status;
}

}  // namespace qlbsieve
