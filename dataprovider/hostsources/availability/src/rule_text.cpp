/*
 * Resolves references in configured texts and compares texts byte by byte without regard to case.
 */
#include "rule_text.h"

#include <cctype>

#include "gnxhost_runtime/utilities.h"

namespace gnxhost::rules {

std::optional<std::string> Substituted(const char* text) {
  if (text == nullptr) return std::nullopt;
  return Utilities::substituteEnvVars(text, nullptr, nullptr, true);
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  // std::toupper is undefined for negative values other than EOF, which bytes from 0x80 up become
  // where char is signed; hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace gnxhost::rules
