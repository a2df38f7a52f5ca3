// Text conversions of the message services between UTF-16 and the locale's
// code page (or UTF-8), through the national-language layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qbs::msg {

inline constexpr uint32_t kUtf8 = 1208;
inline constexpr uint32_t kUtf16 = 57359;

// The default locale's code page; UTF-8 when the locale reports none.
uint32_t locale_codepage();

// false when the text cannot be translated.
bool to_utf16(uint32_t codepage, std::string_view text, std::u16string* out);
// The UTF-16 units in the code page, cut to at most `limit` bytes (never
// inside a UTF-8 character).
std::string from_utf16(uint32_t codepage, const char16_t* text, std::size_t units, std::size_t limit);

// Units before the zero unit, at most `maximum`.
std::size_t units_of(const char16_t* text, std::size_t maximum);

}  // namespace qbs::msg
