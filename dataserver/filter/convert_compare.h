// Compare of two unlike columns of one row: both values are brought to a
// common representation first.
#pragma once

#include <cstdint>

#include "filter.h"

namespace qlbsieve {

// 0 with the three-way result in the element's last-compare field, or 57
// (text is not a number), 58 (bad variable length), 1004 (cannot convert).
int32_t convertCompare(Element& e, const uint8_t* row);

// The second operand is a number that needs conversion.
inline bool secondNeedsConversion(uint16_t f2) {
  return (f2 & (kFlConvert | kFlColCol)) == (kFlConvert | kFlColCol) &&
         (f2 & (kFlShort | kFlLong | kFlFloat)) != 0;
}

}  // namespace qlbsieve
