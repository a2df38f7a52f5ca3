// Text comparisons shared by the availability rules: configuration references resolved,
// and ASCII case folding as the rules compare names and filters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gnxhost::rules {

// The text with every configuration reference resolved; nothing for null.
std::optional<std::string> Substituted(const char* text);
// Upper-case copy (ASCII letters only; other bytes, UTF-8 included, stay as they are).
std::string Upper(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace gnxhost::rules
