// Conversion of UTF-16LE text into the process's code page (UTF-8).
#pragma once
#include <cstddef>
#include <string>

namespace qbs {

// Converts `bytes` bytes of UTF-16LE; the result holds at most `limit` bytes
// and is never cut inside a character. Unpaired surrogates become U+FFFD.
std::string utf16_to_local(const char16_t* text, std::size_t bytes, std::size_t limit);

}  // namespace qbs
