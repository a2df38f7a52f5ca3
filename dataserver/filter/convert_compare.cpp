/*
 * Compares two columns of one row that differ in type or scale and leaves the three-way result in
 * the element. With kFlConvert set in the first flag word, both values become doubles, numbers
 * being divided by their scale and text being parsed. Without it, integers are compared in 64
 * bits, and doubles are used only if one side is a double. The offsets and lengths are not checked
 * here; checkElement does that when the filter is compiled.
 */
#include "convert_compare.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qfn/bytes.h"
#include "trace_writers.h"

namespace qlbsieve {

namespace {

struct Operand {
  uint16_t flags;
  const uint8_t* at;
  int32_t declaredLength;
  double scale;
  int8_t otherPlaces;  // decimal places of the other operand
};

// Parses a text operand as a decimal number, rounded to the places of the other operand.
int32_t readText(const Operand& o, double& value) {
  const uint8_t* text = o.at;
  int32_t len = o.declaredLength;
  if (o.flags & kFlVariable) {
    const int32_t prefix = qfn::LoadNative<uint16_t>(text);
    // The declared length includes the two-byte prefix: a column of 12 holds at most 10 bytes of
    // text.
    if (prefix > len - 2) return kBadLength;
    text += 2;
    len = prefix;
  }
  if (!(o.flags & (kFlChar | kFlLocale))) return kNotNumeric;
  // Locale text is UTF-8, whose digits, signs and points are the ASCII ones.
  char buf[312];
  // strtod needs a terminated string, which a column is not, so at most 311 bytes are copied and
  // closed with a zero.
  const int32_t n = len < 311 ? (len > 0 ? len : 0) : 311;
  std::memcpy(buf, text, size_t(n));
  buf[n] = 0;
  char* end = nullptr;
  const double v = std::strtod(buf, &end);
  if (end == buf) return kNotNumeric;
  value = v;
  if (o.otherPlaces > 0) {
    const double f = std::pow(10.0, o.otherPlaces);
    double ip = 0;
    const double frac = std::modf(value * f, &ip);
    // Exact halves go up: with two places 1.125 becomes 112.5, then 113 and 1.13, while -1.125
    // becomes -1.12.
    if (frac >= 0.5)
      ip += 1;
    else if (frac < -0.5)
      ip -= 1;
    value = ip / f;
  }
  return 0;
}

int32_t readScaled(const Operand& o, double& value) {
  if (o.flags & kFlShort) {
    value = (o.flags & kFlUnsigned) ? double(qfn::LoadNative<uint16_t>(o.at))
                                    : double(qfn::LoadNative<int16_t>(o.at));
  } else if (o.flags & kFlLong) {
    value = (o.flags & kFlUnsigned) ? double(qfn::LoadNative<uint32_t>(o.at))
                                    : double(qfn::LoadNative<int32_t>(o.at));
  } else if (o.flags & kFlFloat) {
    value = qfn::LoadNative<double>(o.at);
  } else if (o.flags & (kFlChar | kFlLocale)) {
    // Text carries its own decimal point, so it returns before the division by the scale.
    return readText(o, value);
  } else {
    return kCannotConvert;
  }
  value /= o.scale;
  return 0;
}

inline int32_t threeWay(double a, double b) { return a > b ? 1 : (a < b ? -1 : 0); }

int32_t unscaled(Element& e, const uint8_t* row) {
  const uint8_t* a = row + e.colOffset;
  const uint8_t* b = row + e.col2Offset;
  auto& s = e.scratch;
  bool aFloat = false, bFloat = false;
  double fa = 0, fb = 0;
  const bool ua = e.flags1 & kFlUnsigned;
  if (e.flags1 & kFlShort)
    s.int1 = ua ? int64_t(qfn::LoadNative<uint16_t>(a)) : int64_t(qfn::LoadNative<int16_t>(a));
  else if (e.flags1 & kFlLong)
    s.int1 = ua ? int64_t(qfn::LoadNative<uint32_t>(a)) : int64_t(qfn::LoadNative<int32_t>(a));
  else if (e.flags1 & kFlFloat) {
    fa = qfn::LoadNative<double>(a);
    aFloat = true;
  } else
    return kCannotConvert;

  const bool ub = e.flags2 & (kFlVariable | kFlUnsigned);
  if (e.flags2 & kFlShort)
    s.int2 = ub ? int64_t(qfn::LoadNative<uint16_t>(b)) : int64_t(qfn::LoadNative<int16_t>(b));
  else if (e.flags2 & kFlLong)
    s.int2 = ub ? int64_t(qfn::LoadNative<uint32_t>(b)) : int64_t(qfn::LoadNative<int32_t>(b));
  else if (!ub && (e.flags2 & kFlFloat)) {
    fb = qfn::LoadNative<double>(b);
    bFloat = true;
  } else
    return kCannotConvert;

  // These are 32-bit copies; the compare uses the 64-bit values. An unsigned 4000000000 still
  // ranks above 5, though its copy is negative.
  e.result1 = int32_t(s.int1);
  e.result2 = int32_t(s.int2);
  if (aFloat || bFloat) {
    s.work1 = aFloat ? fa : double(s.int1);
    s.work2 = bFloat ? fb : double(s.int2);
    e.lastCompare = threeWay(s.work1, s.work2);
  } else {
    // Each operand keeps its own signedness in a common wider type.
    e.lastCompare = s.int1 > s.int2 ? 1 : (s.int1 < s.int2 ? -1 : 0);
  }
  return 0;
}

int32_t scaled(Element& e, const uint8_t* row) {
  auto& s = e.scratch;
  // The low bytes of secondLen and firstScale are decimal places when their operand is a number.
  // Each operand gets the other's, and only readText uses them.
  const Operand first{e.flags1, row + e.colOffset, e.colLen, e.scale1, int8_t(e.secondLen & 0xFF)};
  const Operand second{e.flags2, row + e.col2Offset, e.secondLen, e.scale2,
                       int8_t(e.firstScale & 0xFF)};
  s.conv1 = readScaled(first, s.work1);
  s.conv2 = readScaled(second, s.work2);
  if (s.conv1 != 0 || s.conv2 != 0) {
    // If both conversions fail, the second operand's status is returned.
    const int32_t st = s.conv2 != 0 ? s.conv2 : s.conv1;
    e.lastCompare = st;
    return st;
  }
  e.lastCompare = threeWay(s.work1, s.work2);
  return 0;
}

}  // namespace

int32_t convertCompare(Element& e, const uint8_t* row) {
  e.scratch.conv1 = e.scratch.conv2 = 0;
  const int32_t st = (e.flags1 & kFlConvert) ? scaled(e, row) : unscaled(e, row);
  if (st != 0) report(Writer::Num, e, row, st);
  return st;
}

}  // namespace qlbsieve
