/*
 * Stateless text checks; PortValue relies on its caller having run IsAllDigits first.
 */
#include "svcsrvdialogs/field_checks.h"

namespace svcsrvdialogs {

bool IsAllDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

uint32_t PortValue(std::string_view digits) {
  constexpr uint32_t kAbove = 65536;
  uint32_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Stopping here also prevents overflow: "99999999999" returns at its fifth digit.
    if (value >= kAbove) return kAbove;
  }
  return value;
}

bool IsSingleLine(std::string_view text) {
  // The explicit length 3 keeps the NUL in the searched set.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace svcsrvdialogs
