// Matching and compares of UTF-8 text through the table's locale.
#pragma once

#include <cstdint>

#include "filter.h"
#include "nls_seam.h"

namespace qlbsieve {

// Collation options used by the locale routines.
constexpr uint32_t kCollBytesTrim = 0x80020024;   // byte lengths, trailing white space ignored
constexpr uint32_t kCollCharsTrim = 0x800200a4;   // character counts, trailing white space ignored
constexpr uint32_t kCollCharsExact = 0x800000a4;  // character counts, one-character tests
constexpr uint32_t kFindOptions = 0x80000024;

// 0 match, 207 no match, 1022 when the locale layer fails. The pattern is
// never written to.
int32_t CompareNLSPattern(const uint8_t* data, int32_t dataLen, const uint8_t* pattern,
                          int32_t patternLen, int32_t fieldLen, nls::Locale* locale);

// The SUBSTR test of the locale routines on text of textLen bytes: 0 with the
// result in the last-compare field, or 1022.
int32_t localeSubstring(Element& e, const uint8_t* text, int32_t textLen);

// Byte length of the first n characters of text (at most len bytes).
int32_t bytesOfChars(nls::Locale* locale, const uint8_t* text, int32_t len, int32_t n,
                     int32_t& chars, int32_t& status);

}  // namespace qlbsieve
