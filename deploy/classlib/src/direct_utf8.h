// Text of the process's code page, UTF-8, converted without the national-language layer:
// only what the layer's UTF-8 converter turns out the same way, well-formed text. Other
// text is left to the converter, whose handling of malformed bytes stays its own.
#pragma once

#include <cstddef>
#include <string>

namespace QPL::detail {

// n bytes of well-formed UTF-8 as UTF-16; false, units untouched, when they are not.
bool DirectUtf8ToUnits(const char* text, size_t n, std::u16string& units);

// n units of UTF-16 without an unpaired surrogate as UTF-8; false, text untouched, when
// one is there.
bool DirectUnitsToUtf8(const char16_t* units, size_t n, std::string& text);

}  // namespace QPL::detail
