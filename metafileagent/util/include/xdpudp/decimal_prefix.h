// A signed decimal number at the start of a text, read as the C library reads one
// (blanks, a sign, digits up to the first other character) but checked: a number beyond
// 64 bits is refused instead of held or wrapped.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace xdpudp {

// The number, or nothing when the text has no digits there or the number exceeds 64 bits.
inline std::optional<int64_t> ReadDecimalPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (digits == 0) return std::nullopt;
  if (!negative) return static_cast<int64_t>(magnitude);
  return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                          : -static_cast<int64_t>(magnitude);
}

}  // namespace xdpudp
