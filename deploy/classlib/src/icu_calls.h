// The class library's calls into the national-language layer and ICU, which live in a
// module of their own (icu_module.cpp, libqplclassicu.so) loaded beside the base library
// at the first call that needs them. Text in the process's UTF-8 code page that is
// well-formed, and case mappings of ASCII, are handled without them, so that a program
// that meets no other text starts and runs without loading ICU.
#pragma once

#include <cstdint>

#include "qlctext/nls2.h"

namespace QPL::detail {

inline constexpr char kIcuModule[] = "libqplclassicu.so";
inline constexpr char kIcuEntry[] = "QPL_IcuCalls";

struct IcuCalls {
  decltype(&NLS2_GetLocale) getLocale;
  decltype(&NLS2_ReleaseLocale) releaseLocale;
  decltype(&NLS2_GetLocaleCodepageId) codepageId;
  decltype(&NLS2_toUTF16) toUtf16;
  decltype(&NLS2_fromUTF16) fromUtf16;
  // ICU's simple case mappings and white-space property of a code point.
  int32_t (*toUpper)(int32_t c);
  int32_t (*toLower)(int32_t c);
  bool (*isWhitespace)(int32_t c);
  // UTF-8 into at most capacity units, malformed sequences as U+FFFD; the units written
  // (terminator not counted), or -1 on failure.
  int32_t (*fromUtf8WithSubstitutes)(char16_t* units, int32_t capacity, const char* text,
                                     int32_t length);
};

// The module's one entry.
using IcuCallsEntry = const IcuCalls* (*)();

// The calls, the module loaded at the first use; null (with a trace) when it cannot be.
const IcuCalls* Icu();

}  // namespace QPL::detail
