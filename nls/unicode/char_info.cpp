// Single characters and numbers: NLS2_ByteLength, NLS2_Strlen and
// NLS2_StringToDouble.
#include <unicode/ucnv.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "converter_cache.h"
#include "locale_list.h"
#include "nls2_internal.h"
#include "trace.h"
#include "utf16_text.h"

namespace qlctext {
namespace {

// Longest number text that is parsed; longer text is cut there.
constexpr size_t kMaxNumberText = 511;

// Created once on first use and kept for the life of the process. Parsing with it keeps "." as the
// decimal point whatever locale the process has set.
locale_t cLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace
}  // namespace qlctext

using namespace qlctext;

extern "C" {

// Only the lead byte is read; the bytes after it are not checked. 0xC3 gives 2, while ASCII, the
// zero byte, stray continuation bytes and anything above 0xF4 give 1.
int32_t NLS2_ByteLength(NLS2_Locale* locale, const char* position, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  if (NLS2_ValidateLocale(locale) != 0) {
    *status = NLS2_INVALID_LOCALE;
    RAS1_RETURN(static_cast<int32_t>(0));
  }
  if (position == nullptr) {
    *status = NLS2_INVALID_PARAMETER;
    RAS1_RETURN(static_cast<int32_t>(0));
  }
  // The UTF-8 sequence length by its lead byte, whatever the code page.
  auto lead = static_cast<unsigned char>(*position);
  if (lead >= 0xC0 && lead <= 0xDF) RAS1_RETURN(static_cast<int32_t>(2));
  if (lead >= 0xE0 && lead <= 0xEF) RAS1_RETURN(static_cast<int32_t>(3));
  if (lead >= 0xF0 && lead <= 0xF4) RAS1_RETURN(static_cast<int32_t>(4));
  RAS1_RETURN(static_cast<int32_t>(1));
}

// Counts UTF-16 units of the converted string, not bytes or characters, so a character outside the
// basic plane counts as two. Errors return 0 with *status set.
int32_t NLS2_Strlen(NLS2_Locale* locale, const char* string, int32_t /*unused*/,
                    int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  LocaleSnapshot snap;
  if (!snapshotLocale(locale, snap)) {
    *status = NLS2_INVALID_LOCALE;
    RAS1_RETURN(static_cast<int32_t>(0));
  }
  ConverterLoan converter = borrowCcsid(snap.codepage, status);
  if (!converter) RAS1_RETURN(static_cast<int32_t>(0));
  Utf16Text text;
  *status = text.load(converter.get(), converter.terminatorWidth(), string, -1, &RAS1__EPB_,
                      __LINE__);
  if (*status > 0) RAS1_RETURN(static_cast<int32_t>(0));
  *status = 0;
  int32_t units = 0;
  while (text.data()[units] != 0) ++units;
  RAS1_RETURN(units);
}

// Skips white space, parses a decimal number and sets *end behind it. Without a number the result
// is 0.0 and *end stays at the start of the text, before any white space. A negative length means
// zero-terminated text.
double NLS2_StringToDouble(NLS2_Locale* /*locale*/, const char* text, int32_t length,
                           const char** end, uint32_t /*flags*/) {
  NLS2_TRACE_FUNCTION();
  if (end != nullptr) *end = text;
  if (text == nullptr) return 0.0;
  size_t available = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  size_t skipped = 0;
  while (skipped < available && isSpace(text[skipped])) ++skipped;
  // A bounded, terminated copy: the caller's text need not end with a zero.
  char copy[kMaxNumberText + 1];
  size_t count = std::min(available - skipped, kMaxNumberText);
  std::memcpy(copy, text + skipped, count);
  copy[count] = '\0';
  // Plain decimal numbers only: no "inf", "nan" or hexadecimal forms.
  size_t digits = (copy[0] == '+' || copy[0] == '-') ? 1 : 0;
  // The terminator in the copy keeps these look-ahead reads in bounds, even for empty text or a
  // lone sign.
  bool startsNumber = isDigit(copy[digits]) || (copy[digits] == '.' && isDigit(copy[digits + 1]));
  // Cuts "0x1F" to "0", so the value is 0 and *end points at the "x".
  if (startsNumber && copy[digits] == '0' && (copy[digits + 1] == 'x' || copy[digits + 1] == 'X'))
    copy[digits + 1] = '\0';
  char* stop = copy;
  double value = startsNumber ? strtod_l(copy, &stop, cLocale()) : 0.0;
  if (stop == copy) {
    NLS2_TRACE(kTraceDetail, "Not a number: %.*s", static_cast<int>(count), copy);
    return 0.0;
  }
  // Carries the stop position over to the caller's text: for "  -1.5kg", 2 skipped plus 4 parsed
  // puts *end at the "k".
  if (end != nullptr) *end = text + skipped + (stop - copy);
  return value;
}

}  // extern "C"
