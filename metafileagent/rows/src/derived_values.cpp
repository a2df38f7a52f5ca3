// Derived attributes: functions and concatenations during the cut, and arithmetic over
// two operands (attributes of the row or literals) before the row is sent.
#include "xdpudp/derived_values.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "rows_trace.h"
#include "stored_numbers.h"
#include "xdpudp/attribute_filters.h"
#include "xdpudp/derived.h"
#include "xdpudp/model.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB derived_trace = {"derived_values", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

using xdpudp::ReadDecimalPrefix;
using xdpudp::rows::HoldToInt16;
using xdpudp::rows::HoldToInt32;
using xdpudp::rows::SixDecimalInteger;
using xdpudp::rows::StoreInteger;

// One operand's value in the three forms the arithmetic uses.
struct Operand {
  int32_t value32 = 0;
  int64_t value64 = 0;
  double real = 0;  // a real literal
  bool Is64() const { return value64 != 0; }
  bool IsReal() const { return real != 0; }
  // The integer the operand stands for: its 64-bit value when it has one.
  int64_t Integer() const { return Is64() ? value64 : value32; }
};

Operand Literal(const char* text) {
  Operand o;
  std::string_view literal = text;
  if (literal.size() >= 10) {
    o.value64 = ReadDecimalPrefix(literal).value_or(0);
  } else if (literal.find('.') != std::string_view::npos) {
    o.real = strtod(text, nullptr);
  } else {
    o.value32 = static_cast<int32_t>(ReadDecimalPrefix(literal).value_or(0));  // at most 9 digits
  }
  return o;
}

// An operand attribute's value; false when it has none (the computation ends).
bool AttributeOperand(AttributeEntry* a, Operand* o) {
  if (a == nullptr) return false;
  int32_t size = a->MaxAttrValueSize;
  if (a->ActualAttrValueSize == 0) {
    if (a->AttrDefault == nullptr) return false;
    std::string_view text = a->AttrDefault;
    if (size == 24) {
      memset(a->AttrValue, 0, 24);
      memcpy(a->AttrValue, text.data(), text.size() < 24 ? text.size() : 24);
      a->ActualAttrValueSize = size;
      o->value64 = ReadDecimalPrefix(text).value_or(0);
    } else {
      int64_t number = ReadDecimalPrefix(text).value_or(0);
      StoreInteger(a, number);
      o->value32 = size == 4 ? HoldToInt32(number) : HoldToInt16(number);
    }
  } else if ((size == 4 || size == 24) && a->AttrValue64 != 0) {
    o->value64 = a->AttrValue64;
  } else if (size == 4) {
    memcpy(&o->value32, a->AttrValue, sizeof o->value32);
  } else if (size == 24) {
    o->value64 = ReadDecimalPrefix(xdpudp::rows::ValueText(a)).value_or(0);
  } else {
    int16_t raw = 0;
    memcpy(&raw, a->AttrValue, sizeof raw);
    o->value32 = raw;
  }
  if (a->AttrScale > 0) {
    // A scaled operand enters by the integer part of its value.
    double divided = static_cast<double>(o->Integer()) / std::pow(10.0, a->AttrScale);
    int64_t whole = SixDecimalInteger(divided);
    if (o->Is64())
      o->value64 = whole;
    else
      o->value32 = HoldToInt32(whole);
  }
  return true;
}

bool ReadOperand(void* slot, int16_t isNumber, Operand* o) {
  if (slot == nullptr) return false;
  if (isNumber != 0) {
    *o = Literal(static_cast<const char*>(slot));
    return true;
  }
  return AttributeOperand(static_cast<AttributeEntry*>(slot), o);
}

// The results of one operation: a 32-bit or a 64-bit integer and the real value.
struct Result {
  int64_t integer = 0;
  bool wide = false;  // integer came from a 64-bit computation
  double large = 0;
};

int64_t Saturate(__int128 value) {
  if (value > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (value < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

Result AddOrSubtract(char op, const Operand& a, const Operand& b) {
  Result r;
  if (a.Is64() || b.Is64()) {
    __int128 x = a.Integer();
    __int128 y = b.Integer();
    r.integer = Saturate(op == '+' ? x + y : x - y);
    r.wide = true;
    r.large = static_cast<double>(r.integer);
  } else if (a.IsReal() || b.IsReal()) {
    double x = a.IsReal() ? a.real : a.value32;
    double y = b.IsReal() ? b.real : b.value32;
    r.large = op == '+' ? x + y : x - y;
    r.integer = SixDecimalInteger(r.large);
  } else {
    // 32-bit arithmetic that wraps, as the row's 32-bit values do.
    uint32_t x = static_cast<uint32_t>(a.value32);
    uint32_t y = static_cast<uint32_t>(b.value32);
    r.integer = static_cast<int32_t>(op == '+' ? x + y : x - y);
    r.large = static_cast<double>(r.integer);
  }
  return r;
}

Result Multiply(const Operand& a, const Operand& b) {
  Result r;
  r.wide = a.Is64() || b.Is64();
  if (!r.wide && (a.IsReal() || b.IsReal())) {
    double x = a.IsReal() ? a.real : a.value32;
    double y = b.IsReal() ? b.real : b.value32;
    r.large = x * y;
    r.integer = SixDecimalInteger(r.large);
    return r;
  }
  // Integers: exact, held to 64 bits.
  r.integer = Saturate(static_cast<__int128>(a.Integer()) * b.Integer());
  r.large = static_cast<double>(a.Integer()) * static_cast<double>(b.Integer());
  return r;
}

Result Divide(const Operand& a, const Operand& b, bool wideResult) {
  Result r;
  r.wide = wideResult;
  bool realDivisor = !b.Is64() && b.IsReal();
  if (b.value32 == 0 && b.value64 == 0 && b.real == 0) return r;
  if (a.Is64() || b.Is64() || (!a.IsReal() && !realDivisor)) {
    int64_t x = a.Is64() || b.Is64() ? a.Integer() : a.value32;
    int64_t y = a.Is64() || b.Is64() ? b.Integer() : b.value32;
    if (y == 0) return r;  // only a real literal of the divisor was set, ignored here
    r.large = static_cast<double>(x) / static_cast<double>(y);
    r.integer = Saturate(static_cast<__int128>(x) / y);
    return r;
  }
  double x = a.IsReal() ? a.real : a.value32;
  double y = realDivisor ? b.real : b.value32;
  r.large = x / y;
  r.integer = SixDecimalInteger(r.large);
  return r;
}

// The first operand as a percentage of the second, rounded half up.
Result Percent(const Operand& a, const Operand& b, bool wideResult) {
  Result r;
  r.wide = wideResult;
  int64_t y = b.Integer();
  if (y == 0) return r;
  __int128 numerator = static_cast<__int128>(a.Integer()) * 100;
  __int128 quotient = numerator / y;
  __int128 remainder = numerator % y;
  __int128 absRemainder = remainder < 0 ? -remainder : remainder;
  __int128 absDivisor = y < 0 ? -static_cast<__int128>(y) : y;
  if (remainder != 0 && (remainder > 0) == (y > 0) && 2 * absRemainder >= absDivisor) ++quotient;
  r.integer = Saturate(quotient);
  r.large = static_cast<double>(a.Integer()) * 100.0 / static_cast<double>(y);
  return r;
}

void StoreResult(AttributeEntry* attribute, const Result& r) {
  if (attribute->ShowAttrAsReal != 0) {
    char text[64];
    int length = snprintf(text, sizeof text, "%.3f", r.large);
    int32_t size = attribute->MaxAttrValueSize;
    if (length > size) length = size;
    memset(attribute->AttrValue, 0, static_cast<size_t>(size));
    memcpy(attribute->AttrValue, text, static_cast<size_t>(length));
    attribute->ActualAttrValueSize = length;
    return;
  }
  if (attribute->AttrScale > 0) {
    QAVP_CalculateScaleValue(attribute, r.large);
    return;
  }
  int64_t bound = attribute->MaxAttrValueSize == 4    ? std::numeric_limits<int32_t>::max()
                  : attribute->MaxAttrValueSize == 24 ? std::numeric_limits<int64_t>::max()
                                                      : std::numeric_limits<int16_t>::max();
  if (r.integer > bound || r.integer < -bound - 1)
    ROWS_DETAIL(derived_trace,
                "Warning: Value <%f> in attribute <%s> exceeds 32-bit integer limit, resetting to "
                "%lld\n",
                r.large, attribute->AttrName,
                static_cast<long long>(r.integer > bound ? bound : -bound - 1));
  StoreInteger(attribute, r.integer);
}

// Steps 2 to 7 of one arithmetic attribute.
void Calculate(SourceEntry* source, AttributeEntry* attribute) {
  if (source->SMB != nullptr && source->EndBatchSummary != 0 && attribute->Oper1Number != 0 &&
      attribute->Oper2Number != 0) {
    ROWS_DETAIL(derived_trace,
                "Skipping derived attribute calculation for summary attribute <%s>\n",
                attribute->AttrName);
    return;
  }
  Operand a, b;
  if (!ReadOperand(attribute->AttrOper1, attribute->Oper1Number, &a)) return;
  if (!ReadOperand(attribute->AttrOper2, attribute->Oper2Number, &b)) return;
  bool wideResult = attribute->MaxAttrValueSize == 24;
  Result r;
  switch (attribute->AttrOperator) {
    case '+':
    case '-':
      r = AddOrSubtract(attribute->AttrOperator, a, b);
      break;
    case '*':
      r = Multiply(a, b);
      break;
    case '/':
      r = Divide(a, b, wideResult);
      if (!wideResult && r.large > 2147483647.0) {
        ROWS_DETAIL(derived_trace,
                    "Warning: Value <%f> in attribute <%s> exceeds 32-bit integer limit, resetting "
                    "to %d\n",
                    r.large, attribute->AttrName, std::numeric_limits<int32_t>::max());
      }
      break;
    case '%':
      r = Percent(a, b, wideResult);
      break;
    default:
      ROWS_ERROR(derived_trace, "*****Invalid Operation Type %c\n", attribute->AttrOperator);
      break;
  }
  StoreResult(attribute, r);
}

bool IsFunction(const AttributeEntry* attribute) {
  return attribute->DerivedFunction != 0 && QAVP_IsDeriveFunction(attribute->AttrOper1) != 0;
}

}  // namespace

void QAVP_DoSpecialDerivedAttribute(DP_Anchor* anchor, AttributeEntry* attribute,
                                    SourceEntry* source) {
  if (attribute == nullptr || attribute->AttrOper1 == nullptr || attribute->AttrOper2 == nullptr)
    return;
  if (IsFunction(attribute))
    QAVP_PerformDeriveAttrFunction(anchor, attribute, source);
  else if (attribute->ConcatAttr != 0)
    QAVP_BuildConcatenatedStringAttribute(attribute);
}

int QAVP_LoadDerivedAttributes(DP_Anchor* anchor, SourceEntry* source) {
  if (source == nullptr) return 1;
  bool summary = source->SMB != nullptr;
  for (AttributeEntry* a = summary ? source->pSummaryATR : source->pATR; a != nullptr;
       a = summary ? a->pNextSummary : a->pNext) {
    if (a->AttrOper1 == nullptr || a->AttrOper2 == nullptr || a->DerivedDone != 0) continue;
    if (a->ConcatAttr != 0)
      QAVP_BuildConcatenatedStringAttribute(a);
    else if (IsFunction(a))
      QAVP_PerformDeriveAttrFunction(anchor, a, source);
    else
      Calculate(source, a);
  }
  return 1;
}
