// The class library's module over the national-language layer and ICU (see icu_calls.h).
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <type_traits>

#include "icu_calls.h"

namespace QPL::detail {
namespace {

// These wrappers give ICU's functions the exact signatures that the table's pointers need.
int32_t ToUpper(int32_t c) { return u_toupper(c); }
int32_t ToLower(int32_t c) { return u_tolower(c); }
bool IsWhitespace(int32_t c) { return u_isWhitespace(c); }

int32_t FromUtf8WithSubstitutes(char16_t* units, int32_t capacity, const char* text,
                                int32_t length) {
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units, capacity, &written, text, length, 0xFFFD, nullptr, &status);
  // Text that fills the capacity exactly is only a warning in ICU, so it succeeds without a
  // terminator; the caller adds its own.
  return U_FAILURE(status) ? -1 : written;
}

// The entries are positional and must follow the order of the members of IcuCalls.
constexpr IcuCalls kCalls = {
    NLS2_GetLocale, NLS2_ReleaseLocale, NLS2_GetLocaleCodepageId,
    NLS2_toUTF16,   NLS2_fromUTF16,     ToUpper,
    ToLower,        IsWhitespace,       FromUtf8WithSubstitutes,
};

}  // namespace
}  // namespace QPL::detail

// C linkage keeps the symbol equal to kIcuEntry, by which the loader finds it.
extern "C" const QPL::detail::IcuCalls* QPL_IcuCalls() { return &QPL::detail::kCalls; }

static_assert(std::is_same_v<decltype(&QPL_IcuCalls), QPL::detail::IcuCallsEntry>);
