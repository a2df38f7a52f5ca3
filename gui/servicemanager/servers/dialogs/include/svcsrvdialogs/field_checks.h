// Checks the small server dialogs share: a port text's value and the texts of a
// NAME=VALUE line.
#pragma once

#include <cstdint>
#include <string_view>

namespace svcsrvdialogs {

// True when every character is a decimal digit (also for an empty text).
bool IsAllDigits(std::string_view text);
// The value of a text of digits, held at 65536 once it passes 65535 so that a long run of
// digits stays out of range.
uint32_t PortValue(std::string_view digits);
// False when the text holds a carriage return, a line feed or a NUL: stored in a
// component's ENV file, such a name or value would add lines of its own.
bool IsSingleLine(std::string_view text);

}  // namespace svcsrvdialogs
