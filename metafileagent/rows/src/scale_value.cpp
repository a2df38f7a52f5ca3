// A real value stored in an attribute with a decimal scale.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "rows_trace.h"
#include "stored_numbers.h"
#include "xdpudp/derived_values.h"
#include "xdpudp/model.h"
#include "xdpudp/trace_component.h"

namespace {

// Multiplies a real value by ten to the power of the attribute's scale and stores the integer
// part. An overflow is only traced here; StoreInteger holds the number to the range of the
// attribute's form.
RAS1_EPB scale_trace = {"scale_value", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

}  // namespace

int QAVP_CalculateScaleValue(AttributeEntry* attribute, double value) {
  if (attribute == nullptr) return 1;
  int scale = attribute->AttrScale > 0 ? attribute->AttrScale : 0;
  if (scale > 10) scale = 10;
  char original[64];
  snprintf(original, sizeof original, "%.*f", scale, value);
  double multiplier = std::pow(10.0, scale);
  double scaled = value * multiplier;
  int32_t size = attribute->MaxAttrValueSize;
  // The size picks the form: 4 bytes, 24 for 64-bit text, anything else 16 bits. The limit decides
  // the trace alone.
  double limit = size == 4 ? 2147483647.0 : size == 24 ? 9223372036854775807.0 : 32767.0;
  if (scaled > limit) {
    // The flag lets the error appear once per attribute; later overflows go to the detail trace.
    bool first = attribute->ScaleCalculated == 0;
    attribute->ScaleCalculated = 1;
    if (size == 24) {
      if (first)
        ROWS_ERROR(scale_trace,
                   "Warning: scaled value <%f> original value <%s> in <%s> exceeds %lld limit and "
                   "may overflow to negative number\n",
                   scaled, original, attribute->AttrName,
                   static_cast<long long>(std::numeric_limits<int64_t>::max()));
    } else if (first) {
      ROWS_ERROR(scale_trace,
                 "Warning: scaled value <%f> original value <%s> in <%s> exceeds %d limit and may "
                 "overflow to negative number\n",
                 scaled, original, attribute->AttrName, static_cast<int>(limit));
    } else {
      ROWS_DETAIL(scale_trace, "scaled value <%f> in <%s> exceeds its limit\n", scaled,
                  attribute->AttrName);
    }
  }
  // Reading through six decimals repairs binary rounding: 0.29 at scale 2 multiplies to
  // 28.999999999999996 and is stored as 29, where plain truncation would give 28.
  xdpudp::rows::StoreInteger(attribute, xdpudp::rows::SixDecimalInteger(scaled));
  return 1;
}
