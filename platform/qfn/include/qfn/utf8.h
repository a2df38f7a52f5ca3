// UTF-8, the local code page: one encoder for the whole suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qfn {

// The UTF-8 form of one code point (at most U+10FFFF) in out; its length, 1 to 4.
size_t EncodeUtf8(char32_t c, char out[4]);

// UTF-16 text as UTF-8: a surrogate pair becomes one character, an unpaired surrogate
// U+FFFD. Whole characters only, at most limit bytes: the first that does not fit ends it.
std::string Utf16ToUtf8(std::u16string_view text, size_t limit = SIZE_MAX);

// UTF-8 text as UTF-16: characters above U+FFFF become surrogate pairs; a byte that does
// not start a well-formed sequence (overlong, surrogate, above U+10FFFF, cut short)
// becomes U+FFFD and the reading goes on at the next byte.
std::u16string Utf8ToUtf16(std::string_view text);

// True when the whole text is well-formed UTF-8 (plain ASCII and empty text included).
bool IsValidUtf8(std::string_view text);

// The longest start of text of at most limit bytes that does not end inside a character:
// a field cut to its size keeps whole characters only.
std::string_view Utf8Prefix(std::string_view text, size_t limit);

}  // namespace qfn
