// Elements the row walk evaluates in place: the plain compares of a fixed column with a
// literal, whose operand type and length are known once the plan is compiled. Each step
// computes what its routine computes (LongColLit, ShortColLit, FloatColLit, FixColLit).
//
// A step reads its column with fixed-width loads chosen for the operand form, as an
// unsigned key that orders as the routine's compare does. The operator and the literal
// become a range of keys, made once when the steps are built, so that every operator is
// the same test: the key lies inside the range, or (for NE) outside it. A step is then a
// few instructions with no branch on the row's data.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "filter.h"
#include "qfn/bytes.h"

namespace qlbsieve {

// The walk of a compiled filter: an inline step where an element's routine is a plain
// compare of an operand form below, else its routine; then the row test that fits the
// steps (row_test.h). Traced elements keep their routines (and trace lines). Built again
// whenever a literal is replaced.
void BuildSteps(Filter& f);

// Every operand form the steps compare in place, each with its key.
#define QLB_FOR_EACH_OPERAND(X) \
  X(kInt16)                     \
  X(kInt32)                     \
  X(kDouble)                    \
  X(kText4)                     \
  X(kText8)                     \
  X(kTextTo2)                   \
  X(kTextTo4)                   \
  X(kTextTo8)                   \
  X(kTextTo16)                  \
  X(kTextTo32)                  \
  X(kText)

namespace steps {

// Keys of text compare as unsigned numbers in the order memcmp gives the bytes: the
// first byte weighs most. A text of length L within [W, 2W] is read as its first W
// bytes and its last W bytes; the two loads overlap where L < 2W, and the overlap is
// equal whenever the first halves are, so the pair orders as the whole text does.
inline uint64_t Be16(const uint8_t* p) { return __builtin_bswap16(qfn::LoadNative<uint16_t>(p)); }
inline uint64_t Be32(const uint8_t* p) { return __builtin_bswap32(qfn::LoadNative<uint32_t>(p)); }
inline uint64_t Be64(const uint8_t* p) { return __builtin_bswap64(qfn::LoadNative<uint64_t>(p)); }

using Key128 = unsigned __int128;
inline Key128 Pair(uint64_t high, uint64_t low) { return (Key128(high) << 64) | low; }

// The key of a text of 17 to 32 bytes, with the arithmetic a range needs.
struct Key256 {
  Key128 high = 0, low = 0;
  friend bool operator==(const Key256&, const Key256&) = default;
  friend bool operator>(const Key256& a, const Key256& b) {
    return a.high > b.high || (a.high == b.high && a.low > b.low);
  }
  friend Key256 operator-(const Key256& a, const Key256& b) {
    return {a.high - b.high - Key128(a.low < b.low), a.low - b.low};
  }
  friend Key256 operator+(const Key256& a, const Key256& b) {
    const Key128 low = a.low + b.low;
    return {a.high + b.high + Key128(low < a.low), low};
  }
};

// Doubles as keys in their numeric order: negative values have every bit turned (the
// larger magnitude lower), others the sign bit set. A negative zero is made positive
// first, since the two compare equal. A NaN's key lies outside the keys of -inf..+inf,
// so no range made of numbers holds it.
inline uint64_t OrderedDouble(double d) {
  d += 0.0;  // -0 + +0 is +0
  const uint64_t bits = qfn::LoadNative<uint64_t>(&d);
  return bits ^ (uint64_t(int64_t(bits) >> 63) | (uint64_t(1) << 63));
}

// The key of the operand at p, as the step reads it.
template <Operand O>
[[gnu::always_inline]] inline auto KeyAt(const Step& s, const uint8_t* p) {
  if constexpr (O == Operand::kInt16)
    return (uint64_t(int64_t(qfn::LoadNative<int16_t>(p))) & s.mask) ^ s.flip;
  else if constexpr (O == Operand::kInt32)
    return (uint64_t(int64_t(qfn::LoadNative<int32_t>(p))) & s.mask) ^ s.flip;
  else if constexpr (O == Operand::kDouble)
    return OrderedDouble(qfn::LoadNative<double>(p));
  else if constexpr (O == Operand::kText4)
    return Be32(p);
  else if constexpr (O == Operand::kText8)
    return Be64(p);
  else if constexpr (O == Operand::kTextTo2)
    return uint64_t(p[0]) << 8 | p[s.tail];
  else if constexpr (O == Operand::kTextTo4)
    return Be16(p) << 16 | Be16(p + s.tail);
  else if constexpr (O == Operand::kTextTo8)
    return Be32(p) << 32 | Be32(p + s.tail);
  else if constexpr (O == Operand::kTextTo16)
    return Pair(Be64(p), Be64(p + s.tail));
  else if constexpr (O == Operand::kTextTo32)
    return Key256{Pair(Be64(p), Be64(p + 8)), Pair(Be64(p + s.tail), Be64(p + s.tail + 8))};
}

template <Operand O>
using KeyOf = decltype(KeyAt<O>(Step{}, nullptr));

// The step's range of keys: its first key and its span (last less first).
template <typename Key>
Key RangeFirst(const Step& s) {
  return qfn::LoadNative<Key>(s.range);
}
template <typename Key>
Key RangeSpan(const Step& s) {
  return qfn::LoadNative<Key>(s.range + sizeof s.range / 2);
}

// The fixed text of other lengths: memcmp with the length of the plan.
[[gnu::noinline]] int32_t RejectText(const Step& s, const uint8_t* row);

// kFalse when the element is false on the row, else kTrue (0). Unsigned wrap-around makes
// "first <= key <= first + span" a single compare.
template <Operand O>
[[gnu::always_inline]] inline int32_t Reject(const Step& s, const uint8_t* row) {
  if constexpr (O == Operand::kText) {
    return RejectText(s, row);
  } else {
    using Key = KeyOf<O>;
    const Key key = KeyAt<O>(s, row + s.column);
    return int32_t((key - RangeFirst<Key>(s) > RangeSpan<Key>(s)) ^ s.outside);
  }
}

}  // namespace steps

// What RunInline gives for an element whose routine must be called.
constexpr int32_t kCallRoutine = INT32_MIN;

// The element's result (kTrue or kFalse) on the row, or kCallRoutine.
[[gnu::always_inline]] inline int32_t RunInline(const Step& s, const uint8_t* row) {
  switch (s.operand) {
#define QLB_STEP_CASE(O) \
  case Operand::O:       \
    return steps::Reject<Operand::O>(s, row);
    QLB_FOR_EACH_OPERAND(QLB_STEP_CASE)
#undef QLB_STEP_CASE
    case Operand::kRoutine:
      break;
  }
  return kCallRoutine;
}

// The element's result on the row: the step's, or its routine's.
inline int32_t RunStep(const Step& s, const uint8_t* row) {
  const int32_t status = RunInline(s, row);
  return status == kCallRoutine ? s.element->routine(*s.element, row) : status;
}

}  // namespace qlbsieve
