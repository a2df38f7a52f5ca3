// Compares of 16-bit and 32-bit integers and doubles in the five operand
// forms. Integers are widened by each operand's own signedness, so that a
// signed and an unsigned value compare by their true values.
#pragma once

#include "compare_ops.h"
#include "convert_compare.h"
#include "filter.h"
#include "qfn/bytes.h"

namespace qlbsieve::num {

inline bool unsigned1(const Element& e) { return e.flags1 & kFlUnsigned; }
// The second column's signedness: its own flag word when the plan gives one.
inline bool unsigned2(const Element& e) {
  // A zero low byte sends the test back to the first column's flag, whatever the high byte holds:
  // 0x0100 falls back, 0x0001 does not.
  return (e.flags2 & 0x00FF) ? (e.flags2 & kFlUnsigned) != 0 : unsigned1(e);
}
inline int64_t i32(const uint8_t* p, bool u) {
  // Four FF bytes give 4294967295 when unsigned and -1 when signed. int64_t holds both ranges, so
  // a mixed pair compares without wrapping.
  return u ? int64_t(qfn::LoadNative<uint32_t>(p)) : int64_t(qfn::LoadNative<int32_t>(p));
}
inline int64_t i16(const uint8_t* p, bool u) {
  return u ? int64_t(qfn::LoadNative<uint16_t>(p)) : int64_t(qfn::LoadNative<int16_t>(p));
}
// The cast through uint32_t drops the sign before widening: a slot of -1 read as unsigned is
// 4294967295.
inline int64_t slot(int32_t v, bool u) { return u ? int64_t(uint32_t(v)) : int64_t(v); }

template <uint32_t Op>
int32_t viaConversion(Element& e, const uint8_t* row) {
  // A failed conversion makes the test false for NE too. Otherwise the operator is applied to the
  // ordering found in lastCompare.
  if (convertCompare(e, row) != 0) return kFalse;
  return test<Op>(e.lastCompare);
}

// 32-bit integers.
template <uint32_t Op>
int32_t LongColLit(Element& e, const uint8_t* row) {
  // The literal has no flag of its own here and is read with the column's signedness.
  const bool u = unsigned1(e);
  return testValues<Op>(i32(row + e.colOffset, u), i32(e.value2.data, u));
}
template <uint32_t Op>
int32_t LongColCol(Element& e, const uint8_t* row) {
  // With this flag set the pair goes through convertCompare; without it both columns are read as
  // 32-bit values, each with its own sign.
  if (e.flags1 & kFlColCol) return viaConversion<Op>(e, row);
  return testValues<Op>(i32(row + e.colOffset, unsigned1(e)),
                        i32(row + e.col2Offset, unsigned2(e)));
}
template <uint32_t Op>
int32_t LongColResult(Element& e, const uint8_t* row) {
  const bool u = unsigned1(e);
  return testValues<Op>(i32(row + e.colOffset, u), slot(e.result1, u));
}
template <uint32_t Op>
int32_t LongResultResult(Element& e, const uint8_t*) {
  // Both slots follow the first flag word; flags2 and the row are not read.
  const bool u = unsigned1(e);
  return testValues<Op>(slot(e.result1, u), slot(e.result2, u));
}
template <uint32_t Op>
int32_t LongResultLit(Element& e, const uint8_t*) {
  const bool u = unsigned1(e);
  return testValues<Op>(slot(e.result1, u), i32(e.value2.data, u));
}

// 16-bit integers.
template <uint32_t Op>
int32_t ShortColLit(Element& e, const uint8_t* row) {
  const bool u = unsigned1(e);
  return testValues<Op>(i16(row + e.colOffset, u), i16(e.value2.data, u));
}
template <uint32_t Op>
int32_t ShortColCol(Element& e, const uint8_t* row) {
  if (e.flags1 & kFlColCol) return viaConversion<Op>(e, row);
  return testValues<Op>(i16(row + e.colOffset, unsigned1(e)),
                        i16(row + e.col2Offset, unsigned2(e)));
}
template <uint32_t Op>
int32_t ShortColResult(Element& e, const uint8_t* row) {
  const bool u = unsigned1(e);
  // The column is two bytes wide but the slot is read as four: an unsigned column of 65535 equals
  // a slot of 65535, not one of -1, which reads as 4294967295.
  return testValues<Op>(i16(row + e.colOffset, u), slot(e.result1, u));
}
template <uint32_t Op>
int32_t ShortResultResult(Element& e, const uint8_t*) {
  const bool u = unsigned1(e);
  return testValues<Op>(slot(e.result1, u), slot(e.result2, u));
}
template <uint32_t Op>
int32_t ShortResultLit(Element& e, const uint8_t*) {
  const bool u = unsigned1(e);
  return testValues<Op>(slot(e.result1, u), i16(e.value2.data, u));
}

// Doubles. The column-against-result forms read the column and the literal.
template <uint32_t Op>
int32_t FloatColLit(Element& e, const uint8_t* row) {
  return testValues<Op>(qfn::LoadNative<double>(row + e.colOffset),
                        qfn::LoadNative<double>(e.value2.data));
}
template <uint32_t Op>
int32_t FloatColCol(Element& e, const uint8_t* row) {
  if (e.flags1 & kFlColCol) return viaConversion<Op>(e, row);
  return testValues<Op>(qfn::LoadNative<double>(row + e.colOffset),
                        qfn::LoadNative<double>(row + e.col2Offset));
}
template <uint32_t Op>
int32_t FloatResultLit(Element&, const uint8_t*) {
  // The same answer for every operator, NE included; the traced table gives it through NotDefined.
  return kFalse;
}

}  // namespace qlbsieve::num
