// The provider's text conversions, through the national-language layer.
#pragma once

#include <cstdint>
#include <string>

namespace qwdc {

// An ANSI (US-ASCII) text as wide text; empty for null.
std::u16string AnsiToWide(const char* text);
// A wide text as narrow US-ASCII text, for trace and log lines.
std::string WideToAscii(const std::u16string& text);
// The text into a column of length bytes in code page 367 (US-ASCII) or 1208 (UTF-8),
// blank-filled, without a terminator.
void WideToColumn(const std::u16string& text, uint32_t codepage, uint8_t* column, int32_t length);

}  // namespace qwdc
