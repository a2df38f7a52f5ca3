/*
 * Adds an amount of time to a 16-digit stamp, or subtracts it, and writes the result in the same
 * form: three digits of years since 1900, two each for month, day, hour, minute and second, and
 * three for milliseconds. VXO2_MakeTime checks the stamp, splits it into fields, changes the field
 * named by the increment's last character and lets mktime carry overflow into the others.
 * MakeTimeRoutine feeds it from a row and an element and stores the stamp in a value of the target
 * element. The arithmetic uses the process's local time zone. On failure the output is left
 * unwritten.
 */
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "codes.h"
#include "functions.h"
#include "sys_seam.h"

namespace qlbsieve {

namespace {

// Years count from 1900, as in std::tm. The month starts as 1 to 12 and becomes zero-based once
// the input has been traced. Milliseconds have no place in std::tm and are carried alongside it.
struct Fields {
  int years, month, day, hour, minute, second, millis;
};

// The month is passed separately because its base in the fields changes midway; callers give the
// 1-based number.
void traceFields(const char* title, const Fields& f, int monthShown) {
  sys::tracef("%s", title);
  sys::tracef("  Years since 1900 ... %d", f.years);
  sys::tracef("  Months ............. %d", monthShown);
  sys::tracef("  Days ............... %d", f.day);
  sys::tracef("  Hours .............. %d", f.hour);
  sys::tracef("  Minutes ............ %d", f.minute);
  sys::tracef("  Seconds ............ %d", f.second);
  sys::tracef("  Milliseconds ....... %d", f.millis);
}

// Expects digits only; VXO2_MakeTime checks all 16 characters before calling it.
int twoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }
int threeDigits(const char* p) { return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0'); }

// The decimal amount at the start of the increment text (sign allowed).
long long amountOf(const uint8_t* text, int32_t len) {
  int32_t i = 0;
  bool negative = false;
  // A sign is consumed only at the very start. Reading then stops at the first non-digit, normally
  // the unit letter, so "+15M" gives 15 and text without digits gives 0.
  if (i < len && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < len && std::isdigit(text[i]); ++i) {
    // Further digits are skipped once the value reaches 100000000000, so the result stays below
    // 1000000000000 and cannot overflow.
    if (v < 100000000000LL) v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

}  // namespace

// For example, "1240131235959500" with "1S" and '+' first gets second 60; mktime carries it over,
// and the output is "1240201000000500".
int32_t VXO2_MakeTime(const uint8_t* stamp, int32_t stampLen, const uint8_t* increment,
                      int32_t incrementLen, uint8_t sign, uint8_t* out, int32_t* outLen) {
  if (stampLen != 16) {
    sys::tracef("MKTIME timestamp arg has invalid length %d", int(stampLen));
    return kBadLength;
  }
  // The extra byte keeps the copy terminated, since the stamp itself carries no terminator.
  char buf[17] = {};
  std::memcpy(buf, stamp, 16);
  for (int i = 0; i < 16; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(buf[i]))) {
      sys::tracef("Non-numeric MKTIME timestamp arg: \"%*.*s\" ", 16, 16, buf);
      return kNotNumeric;
    }
  }
  // Every sign other than '+' subtracts. A sign in the increment text combines with it, so '-'
  // with "-5D" moves five days forward.
  const long long factor = sign == '+' ? 1 : -1;
  Fields f{threeDigits(buf),   twoDigits(buf + 3),  twoDigits(buf + 5),   twoDigits(buf + 7),
           twoDigits(buf + 9), twoDigits(buf + 11), threeDigits(buf + 13)};
  const bool detail = sys::traceOn(sys::kDetail);
  if (detail) traceFields("Column value timestamp fields:", f, f.month);
  // std::tm counts months from 0; later traces add the 1 back.
  f.month -= 1;

  const long long amount = incrementLen > 0 ? amountOf(increment, incrementLen) : 0;
  // The unit is the last byte and must be upper case; 'M' means minutes. An empty increment leaves
  // the unit 0, which the switch rejects.
  const char unit = incrementLen > 0 ? char(increment[incrementLen - 1]) : 0;
  // Day, hour, minute and second changes go through mktime's normalisation,
  // which accepts any int; amounts are kept inside that range.
  auto clampAdd = [](int field, long long delta) {
    long long v = field + delta;
    if (v > 2000000000LL) v = 2000000000LL;
    if (v < -2000000000LL) v = -2000000000LL;
    return int(v);
  };
  switch (unit) {
    case 'D':
      f.day = clampAdd(f.day, factor * amount);
      break;
    case 'H':
      f.hour = clampAdd(f.hour, factor * amount);
      break;
    case 'M':
      f.minute = clampAdd(f.minute, factor * amount);
      break;
    case 'S':
      f.second = clampAdd(f.second, factor * amount);
      break;
    case 'T': {
      long long carry = amount / 1000;
      long long ms = f.millis + factor * (amount % 1000);
      if (ms >= 1000) {
        ms -= 1000;
        carry += 1;
      } else if (ms < 0) {
        ms += 1000;
        carry += 1;
      }
      f.millis = int(ms);
      f.second = clampAdd(f.second, factor * carry);
      break;
    }
    default:
      sys::tracef("Invalid MKTIME increment unit '%c'", unit);
      traceFields("Rejected timestamp fields:", f, f.month + 1);
      return kBadUnit;
  }
  if (detail) traceFields("Incremented timestamp fields:", f, f.month + 1);

  std::tm tm{};
  tm.tm_year = f.years;
  tm.tm_mon = f.month;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  // A negative value makes mktime work out whether daylight saving time applies to the new date.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == std::time_t(-1)) {
    sys::tracef("MKTIME result is not a valid timestamp (mktime returned -1)");
    traceFields("Rejected timestamp fields:", f, f.month + 1);
    return kNotNumeric;
  }
  // The output is built from these normalised fields, not from f, which may still hold values such
  // as second 60.
  std::tm local{};
  if (!localtime_r(&t, &local)) {
    sys::tracef("MKTIME result is not a valid timestamp (localtime returned NULL)");
    traceFields("Rejected timestamp fields:", f, f.month + 1);
    return kNotNumeric;
  }
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%03d%02d%02d%02d%02d%02d%03d", local.tm_year,
                              local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec, f.millis);
  if (n != 16) {
    // A year outside 0..999 since 1900 does not fit the stamp.
    sys::tracef("MKTIME result is not a valid timestamp (mktime returned -1)");
    traceFields("Rejected timestamp fields:", f, f.month + 1);
    return kNotNumeric;
  }
  if (detail) sys::tracef("MKTIME output timestamp: \"%s\" ", text);
  // Exactly 16 bytes are written, without a terminator, so the caller must provide at least that
  // much room.
  std::memcpy(out, text, 16);
  *outLen = 16;
  return 0;
}

// Runs for one row. A parmIndex of 0 selects the target's first value, any other its second, and
// the new stamp overwrites that value's bytes.
int32_t MakeTimeRoutine(Element& e, const uint8_t* row) {
  Element& target = e.at(e.resultTarget);
  Value& out = e.parmIndex == 0 ? target.value1 : target.value2;
  // VXO2_MakeTime is not told the size of the output, so the room is checked here.
  if (!out || out.capacity < 16) return kFalse;
  // With no sign value given, the increment is subtracted.
  const uint8_t sign = (e.value1 && e.value1.capacity > 0) ? e.value1.data[0] : '-';
  int32_t outLen = 0;
  const int32_t st = VXO2_MakeTime(row + e.colOffset, e.colLen, e.value2.data, e.valueLen, sign,
                                   out.data, &outLen);
  return st == 0 ? kTrue : kFalse;
}

}  // namespace qlbsieve
