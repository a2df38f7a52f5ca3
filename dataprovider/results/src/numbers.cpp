/*
 * Converts text and doubles to integers, testing the range before each cast from double because an
 * out-of-range cast is undefined in C++.
 */
#include "numbers.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace gnxhost {

int32_t LeadingInt32(const char* text) {
  if (!text) return 0;
  long long value = std::strtoll(text, nullptr, 10);
  // Keeps the low 32 bits: "4294967297" gives 1.
  return static_cast<int32_t>(value);
}

int64_t TruncateToInt64(double value) {
  if (std::isnan(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

int32_t TruncateToInt32(double value) {
  // The lower bound lies one below the minimum because -2147483648.5 still truncates to a valid
  // value.
  if (std::isnan(value) || value >= 2147483648.0 || value <= -2147483649.0)
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

uint64_t TruncateToUInt64(double value) {
  // Negative values go through the signed conversion, so -1.0 becomes the largest uint64_t.
  if (value >= 0 && value < 18446744073709551616.0) return static_cast<uint64_t>(value);
  return static_cast<uint64_t>(TruncateToInt64(value));
}

}  // namespace gnxhost
