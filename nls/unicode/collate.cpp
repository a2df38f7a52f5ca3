// NLS2_Strcoll: collation of two strings of a locale's code page.
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "ascii_collation.h"
#include "converter_cache.h"
#include "locale_list.h"
#include "nls2_internal.h"
#include "trace.h"
#include "utf16_text.h"
#include "utf8_check.h"

namespace qlctext {
namespace {

bool fitsSixteenBits(int32_t length) { return length >= -32768 && length <= 32767; }

// Bytes of the UTF-8 character whose lead byte is at the position.
int32_t leadByteLength(unsigned char lead) {
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// The length cut to whole characters: the walk takes a character only when
// all of it lies within the given length and before the terminating zero.
int32_t wholeCharacterLength(const char* text, int32_t length) {
  if (length < 0) return static_cast<int32_t>(std::strlen(text));
  int32_t position = 0;
  while (position < length && text[position] != 0) {
    int32_t next = position + leadByteLength(static_cast<unsigned char>(text[position]));
    if (next > length) break;
    for (int32_t i = position + 1; i < next; ++i) {
      if (text[i] == 0) return position;
    }
    position = next;
  }
  return position;
}

// Zeroes the trailing blanks of the text (up to its first zero unit); a
// U+0000 stops the walk. The collator gives zero units no weight. When the
// text is known to hold no zero unit before its end, its length saves the
// search for the first one.
void zeroTrailingBlanks(char16_t* text, int32_t lengthWithoutZeros) {
  int32_t end = lengthWithoutZeros;
  if (end < 0) {
    end = 0;
    while (text[end] != 0) ++end;
  }
  while (end > 0) {
    // ASCII is answered here (its blanks are tab and space), the rest by ICU.
    const char16_t last = text[end - 1];
    if (last < 0x80) {
      if (last != u' ' && last != u'\t') break;
      text[--end] = 0;
      continue;
    }
    int32_t start = end;
    UChar32 c;
    U16_PREV(text, 0, start, c);
    if (!u_isblank(c)) break;
    for (int32_t i = start; i < end; ++i) text[i] = 0;
    end = start;
  }
}

// The length of UTF-8 text when it is well formed and holds no zero byte, else -1: such
// text the collator compares as it stands, the same as its UTF-16 conversion. Whether
// it is all ASCII goes to ascii.
int32_t plainUtf8Length(const char* text, int32_t length, bool* ascii) {
  const int32_t end = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
  *ascii = isAsciiWithoutZeros(text, end);
  if (*ascii) return end;
  return isWellFormedUtf8(text, end, false) ? end : -1;
}

// The length without the trailing blanks of well-formed UTF-8 text (as zeroTrailingBlanks).
int32_t lengthWithoutTrailingBlanks(const char* text, int32_t length) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  int32_t end = length;
  while (end > 0) {
    if (bytes[end - 1] < 0x80) {
      if (bytes[end - 1] != ' ' && bytes[end - 1] != '\t') break;
      --end;
      continue;
    }
    int32_t start = end;
    UChar32 c;
    U8_PREV(bytes, 0, start, c);
    if (!u_isblank(c)) break;
    end = start;
  }
  return end;
}

}  // namespace
}  // namespace qlctext

using namespace qlctext;

extern "C" int32_t NLS2_Strcoll(NLS2_Locale* locale, const char* string1, int32_t length1,
                                const char* string2, int32_t length2, uint32_t options,
                                int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  const LocaleSnapshot* fields = currentSnapshot(locale);
  if (fields == nullptr) {
    *status = NLS2_INVALID_LOCALE;
    RAS1_RETURN(static_cast<int32_t>(0));
  }
  const LocaleSnapshot& snap = *fields;  // nothing below takes another snapshot
  if (string1 == nullptr || string2 == nullptr || !fitsSixteenBits(length1) ||
      !fitsSixteenBits(length2)) {
    NLS2_TRACE(kTraceDetail, "Invalid strings or lengths %d, %d", length1, length2);
    *status = NLS2_INVALID_PARAMETER;
    RAS1_RETURN(static_cast<int32_t>(0));
  }
  ThreadCache& cache = threadCache();
  if (snap.codepage == kUtf8Codepage) {
    // UTF-8 text needs no conversion for the collator.
    bool ascii1 = false, ascii2 = false;
    int32_t plain1 = plainUtf8Length(
        string1, (options & CHARBASED) ? wholeCharacterLength(string1, length1) : length1, &ascii1);
    int32_t plain2 = plainUtf8Length(
        string2, (options & CHARBASED) ? wholeCharacterLength(string2, length2) : length2, &ascii2);
    if (plain1 >= 0 && plain2 >= 0) {
      CollatorLoan collator = borrowTertiaryCollator(cache, snap.icuLocale, status);
      if (!collator) {
        NLS2_TRACE(kTraceError, "No collator for %s, status %d", snap.icuLocale, *status);
        RAS1_RETURN(static_cast<int32_t>(0));
      }
      if (options & SORT_IGNORETRAILING) {
        plain1 = lengthWithoutTrailingBlanks(string1, plain1);
        plain2 = lengthWithoutTrailingBlanks(string2, plain2);
      }
      // ASCII text of a collator that orders it by a table needs no call to ICU.
      const AsciiWeights* weights = collator.asciiWeights();
      if (weights != nullptr && ascii1 && ascii2) {
        RAS1_RETURN(compareAscii(*weights, string1, plain1, string2, plain2));
      }
      UErrorCode error = U_ZERO_ERROR;
      UCollationResult order =
          ucol_strcollUTF8(collator.get(), string1, plain1, string2, plain2, &error);
      if (U_SUCCESS(error)) RAS1_RETURN(order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0);
      *status = 0;  // the conversion below decides
    }
  }
  ConverterLoan converter = borrowCodepage(cache, snap.codepage, status);
  if (!converter) RAS1_RETURN(static_cast<int32_t>(0));
  // Text measured to its terminator, or cut at its first zero byte, holds no zero unit.
  const bool noZeros1 = length1 < 0 || (options & CHARBASED);
  const bool noZeros2 = length2 < 0 || (options & CHARBASED);
  if (options & CHARBASED) {
    length1 = wholeCharacterLength(string1, length1);
    length2 = wholeCharacterLength(string2, length2);
  }
  Utf16Text text1, text2;
  int32_t width = converter.terminatorWidth();
  *status = text1.load(converter.get(), width, string1, length1, &RAS1__EPB_, __LINE__);
  if (*status > 0) RAS1_RETURN(static_cast<int32_t>(0));
  *status = text2.load(converter.get(), width, string2, length2, &RAS1__EPB_, __LINE__);
  if (*status > 0) RAS1_RETURN(static_cast<int32_t>(0));
  *status = 0;
  converter.settled();

  CollatorLoan collator = borrowTertiaryCollator(cache, snap.icuLocale, status);
  if (!collator) {
    NLS2_TRACE(kTraceError, "No collator for %s, status %d", snap.icuLocale, *status);
    RAS1_RETURN(static_cast<int32_t>(0));
  }
  if (options & SORT_IGNORETRAILING) {
    zeroTrailingBlanks(text1.data(), noZeros1 ? text1.length() : -1);
    zeroTrailingBlanks(text2.data(), noZeros2 ? text2.length() : -1);
  }
  UCollationResult order = ucol_strcoll(collator.get(), text1.data(), text1.length(),
                                        text2.data(), text2.length());
  RAS1_RETURN(order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0);
}
