// Numbers in an attribute's value area, in the forms the row keeps them: a raw 2- or
// 4-byte integer, or signed decimal text for a 24-byte (64-bit) attribute.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "xdpudp/decimal_prefix.h"
#include "xdpudp/model.h"

namespace xdpudp::rows {

// The real value truncated toward zero and held to the 64-bit range (NaN gives 0).
inline int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// The integer part of the real value as it reads when written with six decimals ("%f"):
// 1233.9999999999998 counts 1234. Held at the 64-bit range.
inline int64_t SixDecimalInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  char text[400];
  snprintf(text, sizeof text, "%f", value);
  return TruncateToInt64(strtod(text, nullptr));
}

inline int32_t HoldToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

inline int16_t HoldToInt16(int64_t value) {
  if (value > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (value < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(value);
}

// The value area: MaxAttrValueSize bytes and room for a terminator (the record ends with
// it, past its declared four bytes).
inline char* ValueArea(AttributeEntry* attribute) { return attribute->AttrValue; }

// The value area's text, up to its first zero byte and at most the attribute's size.
inline std::string_view ValueText(const AttributeEntry* attribute) {
  size_t most =
      attribute->MaxAttrValueSize > 0 ? static_cast<size_t>(attribute->MaxAttrValueSize) : 0;
  return std::string_view(attribute->AttrValue, strnlen(attribute->AttrValue, most));
}

// Stores an integer in the attribute's form, held to the form's range (never wrapped to
// the other sign); the value is then
// complete (ActualAttrValueSize = MaxAttrValueSize).
inline void StoreInteger(AttributeEntry* attribute, int64_t value) {
  int32_t size = attribute->MaxAttrValueSize;
  if (size <= 0) return;
  memset(attribute->AttrValue, 0, static_cast<size_t>(size));
  if (size == 24) {
    snprintf(attribute->AttrValue, 25, "%lld", static_cast<long long>(value));
  } else if (size == 4) {
    int32_t raw = HoldToInt32(value);
    memcpy(attribute->AttrValue, &raw, sizeof raw);
  } else if (size >= 2) {
    int16_t raw = HoldToInt16(value);
    memcpy(attribute->AttrValue, &raw, sizeof raw);
  }
  attribute->ActualAttrValueSize = size;
}

}  // namespace xdpudp::rows
