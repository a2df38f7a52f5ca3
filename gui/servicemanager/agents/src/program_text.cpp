/*
 * Replaces placeholders such as "{0}" by the argument of that index, in one pass, so inserted text
 * is not scanned again.
 */
#include "svcagents/program_text.h"

namespace svcagents {

std::string FillIn(const std::string& pattern, const std::vector<std::string>& arguments) {
  std::string filled;
  filled.reserve(pattern.size());
  for (size_t at = 0; at < pattern.size();) {
    size_t close = pattern[at] == '{' ? pattern.find('}', at) : std::string::npos;
    // One or two digits fit: "{12}" has close - at = 3, while "{}" and "{123}" stay literal, as
    // does an index without an argument.
    if (close != std::string::npos && close > at + 1 && close - at <= 3) {
      std::string digits = pattern.substr(at + 1, close - at - 1);
      if (digits.find_first_not_of("0123456789") == std::string::npos) {
        size_t index = std::stoul(digits);
        if (index < arguments.size()) {
          filled += arguments[index];
          at = close + 1;
          continue;
        }
      }
    }
    filled += pattern[at++];
  }
  return filled;
}

}  // namespace svcagents
