// Number conversions of the library, defined once so that no caller repeats the edge cases.
#pragma once

#include <cstdint>

namespace gnxhost {

// The leading decimal number of a text, as the C library's atoi reads it (leading blanks,
// an optional sign, digits; anything else ends it; no digits give 0). A number beyond the
// 64-bit range is held at its end; the result keeps the low 32 bits.
int32_t LeadingInt32(const char* text);

// A double truncated toward zero, as x86 converts: NaN and values outside the target
// range give the target's minimum (the "integer indefinite" value).
int64_t TruncateToInt64(double value);
int32_t TruncateToInt32(double value);
uint64_t TruncateToUInt64(double value);

}  // namespace gnxhost
