// Names between ASCII and EBCDIC (code page 37) through the suite's code-page converter,
// held to the two character sets of the CONVERT verb.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wappc {

inline constexpr uint8_t kToEbcdic = 0;
inline constexpr uint8_t kToAscii = 1;
// Set 0: letters of both cases, digits, blank and the printable specials. Set 1: upper-case
// letters, digits, blank and $ # @ . only. NUL passes in both (unused name space).
inline constexpr uint8_t kSetAE = 0;
inline constexpr uint8_t kSetA = 1;

// In place; false (and the bytes unchanged) for a byte outside the set, a bad direction
// or set, or a failed conversion.
bool Convert(uint8_t direction, uint8_t set, uint8_t* bytes, size_t length);
// Whole strings; false when the conversion fails.
bool ToAscii(std::string& text, uint8_t set = kSetAE);
bool ToEbcdic(std::string& text, uint8_t set = kSetAE);

}  // namespace wappc
