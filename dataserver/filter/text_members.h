// Byte compares of fixed and variable-length text: column against literal,
// column against column, function value against literal.
#pragma once

#include <cstring>

#include "compare_ops.h"
#include "convert_compare.h"
#include "filter.h"
#include "qfn/bytes.h"
#include "string_match.h"
#include "trace_writers.h"
#include "var_column.h"

namespace qlbsieve::text {

// All three bits must be set for the second operand to be read as text with a two-byte length
// prefix.
constexpr uint16_t kVarText = kFlColCol | kFlVariable | kFlChar;
inline const uint8_t kBlank[1] = {' '};

// A length of zero or less compares equal. The result is reduced to -1, 0 or 1, since memcmp
// promises only a sign.
inline int memcmpSign(const void* a, const void* b, int32_t n) {
  if (n <= 0) return 0;
  int r = std::memcmp(a, b, size_t(n));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Compares exactly valueLen bytes without padding, so the literal must hold that many.
template <uint32_t Op>
int32_t FixColLit(Element& e, const uint8_t* row) {
  return test<Op>(memcmpSign(row + e.colOffset + e.substrStart, e.value2.data, e.valueLen));
}

template <uint32_t Op>
int32_t FixColCol(Element& e, const uint8_t* row) {
  const uint8_t* first = row + e.colOffset;
  const uint8_t* second = row + e.col2Offset;
  int32_t c;
  if (!(e.flags1 & kFlColCol)) {
    c = memcmpSign(first, second, e.cmpLen);
  } else if ((e.flags2 & kVarText) == kVarText) {
    const int32_t len2 = qfn::LoadNative<uint16_t>(second);
    e.scratch.varLen2 = len2;
    // secondLen includes the two-byte prefix: a column of 12 holds at most 10 bytes. A longer
    // prefix would lead the compare past the column, so it is reported and the answer is false
    // whatever the operator.
    if (len2 > e.secondLen - 2) {
      report(Writer::Fix2, e, row, kBadLength);
      return kFalse;
    }
    c = comparePadded(first, e.colLen, second + 2, len2, ' ');
    e.lastCompare = c;
  } else if (secondNeedsConversion(e.flags2)) {
    // A failed conversion leaves no order to test, so even a not-equal operator answers false.
    if (convertCompare(e, row) != 0) return kFalse;
    c = e.lastCompare;
  } else {
    c = comparePadded(first, e.colLen, second, e.secondLen, ' ');
    e.lastCompare = c;
  }
  return test<Op>(c);
}

template <uint32_t Op>
int32_t FuncLit(Element& e, const uint8_t*) {
  return test<Op>(memcmpSign(e.value1.data, e.value2.data, e.valueLen));
}

template <uint32_t Op>
int32_t VarColLit(Element& e, const uint8_t* row) {
  int32_t len = 0;
  const uint8_t* data = varData(e, row + e.colOffset, len);
  const uint8_t* lit = e.value2.data;
  const int32_t litLen = e.valueLen;
  int32_t c;
  if (e.function != kFnSubstr) {
    c = comparePadded(data, len, lit, litLen, ' ');
  } else {
    const int64_t start = e.substrStart;
    // The sum is formed in 64 bits. With colLen 12 and overhead 2, start 6 and a literal of 5 give
    // 11 > 10 and are refused.
    if (!(e.flags2 & kFlExactLength) && start + litLen > int64_t(e.colLen) - e.scratch.overhead) {
      report(Writer::Var1, e, row, kSubstrBeyond);
      return kFalse;
    }
    // A value that ends before the substring counts as one blank, so it equals an all-blank
    // literal.
    if (len <= start) {
      c = comparePadded(kBlank, 1, lit, litLen, ' ');
    } else if (len - start >= litLen) {
      // Only litLen bytes take part; what follows them in the value is ignored.
      c = memcmpSign(data + start, lit, litLen);
    } else {
      c = comparePadded(data + start, int32_t(len - start), lit, litLen, ' ');
    }
  }
  e.lastCompare = c;
  return test<Op>(c);
}

template <uint32_t Op>
int32_t VarColCol(Element& e, const uint8_t* row) {
  const uint8_t* first = row + e.colOffset;
  const uint8_t* second = row + e.col2Offset;
  auto& s = e.scratch;
  // The lengths are stored before they are checked, so the trace line can show the one that was
  // refused.
  s.varLen1 = s.varLen1Used = qfn::LoadNative<uint16_t>(first);
  s.overhead = 2;
  if (s.varLen1 > e.colLen - 2) {
    report(Writer::Var2, e, row, kBadLength);
    return kFalse;
  }
  int32_t c;
  if ((e.flags2 & kVarText) == kVarText) {
    s.varLen2 = qfn::LoadNative<uint16_t>(second);
    if (s.varLen2 > e.secondLen - 2) {
      report(Writer::Var2, e, row, kBadLength);
      return kFalse;
    }
    c = comparePadded(first + 2, s.varLen1, second + 2, s.varLen2, ' ');
  } else if (secondNeedsConversion(e.flags2)) {
    if (convertCompare(e, row) != 0) return kFalse;
    c = e.lastCompare;
  } else {
    c = comparePadded(first + 2, s.varLen1, second, e.secondLen, ' ');
  }
  e.lastCompare = c;
  return test<Op>(c);
}

}  // namespace qlbsieve::text
