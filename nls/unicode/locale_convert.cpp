// Conversions between a locale's code page and UTF-8 or UTF-16, and the
// sizing ratio between two locales' code pages.
#include <unicode/ucnv.h>

#include <cstring>

#include "converter_cache.h"
#include "locale_list.h"
#include "nls2_internal.h"
#include "text_length.h"
#include "trace.h"
#include "utf8_check.h"

namespace qlctext {
namespace {

// The converter of the locale's code page; an empty loan and *status set when
// the locale is not valid or its code page has no converter.
ConverterLoan borrowLocaleConverter(const NLS2_Locale* locale, int32_t* status) {
  // The fields are copied out and the list lock is released before a converter is borrowed. From
  // then on another thread may free the locale without disturbing the conversion.
  LocaleSnapshot snap;
  if (!snapshotLocale(locale, snap)) {
    *status = NLS2_INVALID_LOCALE;
    return ConverterLoan();
  }
  return borrowCodepage(snap.codepage, status);
}

// Well-formed UTF-8 between a UTF-8 locale and UTF-8 is the same bytes: copied as the
// conversion would write them (and terminated when there is room). False when the text
// needs the conversion (another code page, ill-formed text, too little room).
bool copyUtf8(const NLS2_Locale* locale, char* target, int32_t targetLength, const char* source,
              int32_t sourceLength, int32_t* written) {
  LocaleSnapshot snap;
  // False is no error here: the caller goes on to the converter, where the locale is checked again
  // and *status is set if that fails.
  if (source == nullptr || target == nullptr || !snapshotLocale(locale, snap) ||
      snap.codepage != kUtf8Codepage)
    return false;
  const int32_t length =
      sourceLength < 0 ? static_cast<int32_t>(std::strlen(source)) : sourceLength;
  // An exact fit passes: 5 bytes into room for 5 are copied without a terminator, while 5 into
  // room for 6 also get a zero at target[5]. With 6 bytes and room for 5 the text is left to
  // ucnv_convert, which reports the overflow.
  if (length > targetLength || !isWellFormedUtf8(source, length, true)) return false;
  // memmove keeps the copy correct when source and target overlap.
  std::memmove(target, source, static_cast<size_t>(length));
  if (length < targetLength) target[length] = 0;
  *written = length;
  return true;
}

// ucnv_convert between the locale's converter (by canonical name) and UTF-8.
int32_t convertWithUtf8(NLS2_Locale* locale, bool toUtf8, char* target, int32_t targetLength,
                        const char* source, int32_t sourceLength, int32_t* status) {
  *status = 0;
  int32_t copied = 0;
  if (copyUtf8(locale, target, targetLength, source, sourceLength, &copied)) return copied;
  ConverterLoan converter = borrowLocaleConverter(locale, status);
  if (!converter) return 0;
  UErrorCode err = U_ZERO_ERROR;
  // ucnv_convert opens converters of its own by name. The name belongs to the borrowed converter,
  // so the loan has to be held until the conversion is done.
  const char* name = ucnv_getName(converter.get(), &err);
  if (U_FAILURE(err)) {
    *status = err;
    return 0;
  }
  // A negative length means terminated text, and the terminator is as wide as the source's code
  // page makes it. In big-endian UTF-16 "A" is 00 41, so looking for a single zero byte would end
  // the text before its first letter. UTF-8 input ends at one zero byte.
  int32_t width = toUtf8 ? converter.terminatorWidth() : 1;
  int32_t length = sourceLength < 0 ? terminatedLength(source, width) : sourceLength;
  int32_t written = toUtf8 ? ucnv_convert("utf-8", name, target, targetLength, source, length, &err)
                           : ucnv_convert(name, "utf-8", target, targetLength, source, length, &err);
  // ICU warnings are negative and pass this test, so an exact fit without a terminator still
  // succeeds with status 0. On overflow the caller gets 0 and the ICU error, not the length
  // needed.
  if (U_FAILURE(err)) {
    *status = err;
    return 0;
  }
  return written;
}

// One pass between the locale's code page (by CCSID) and UTF-8.
int32_t convertCcsidWithUtf8(NLS2_Locale* locale, bool toUtf8, char* dest, int32_t destLength,
                             const char* source, int32_t sourceLength, int32_t* status) {
  *status = 0;
  LocaleSnapshot snap;
  if (!snapshotLocale(locale, snap)) {
    *status = NLS2_INVALID_LOCALE;
    return 0;
  }
  // Unlike convertWithUtf8, this path does no terminator scan: sourceLength is added to the
  // pointer below and must be a real byte count.
  ConverterLoan local = borrowCcsid(snap.codepage, status);
  if (!local) return 0;
  ConverterLoan utf8 = borrowNamed("utf-8", status);
  if (!utf8) return 0;
  UConverter* to = toUtf8 ? utf8.get() : local.get();
  UConverter* from = toUtf8 ? local.get() : utf8.get();
  char* target = dest;
  const char* cursor = source;
  UErrorCode err = U_ZERO_ERROR;
  // The null pivot arguments make ICU use a buffer of its own, which it allows only when the whole
  // input is flushed in one call. The reset flag clears state that an earlier user may have left
  // in the borrowed converters. ICU advances target past the last byte written, which gives the
  // result below.
  ucnv_convertEx(to, from, &target, dest + destLength, &cursor, source + sourceLength, nullptr,
                 nullptr, nullptr, nullptr, true, true, &err);
  if (U_FAILURE(err)) {
    *status = err;
    return 0;
  }
  return static_cast<int32_t>(target - dest);
}

}  // namespace
}  // namespace qlctext

using namespace qlctext;

extern "C" {

// Returns a factor for sizing a destination buffer from a source length in bytes. An invalid
// locale gives 0. A code page without a converter gives 1 with *status set, so the status has to
// be read before a 1 is taken as a real ratio.
int32_t NLS2_ConversionRatio(NLS2_Locale* destLocale, NLS2_Locale* sourceLocale,
                             int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  LocaleSnapshot dest, source;
  if (!snapshotLocale(destLocale, dest) || !snapshotLocale(sourceLocale, source)) {
    *status = NLS2_INVALID_LOCALE;
    RAS1_RETURN(static_cast<int32_t>(0));
  }
  if (dest.codepage == source.codepage) RAS1_RETURN(static_cast<int32_t>(1));
  ConverterLoan to = borrowCodepage(dest.codepage, status);
  if (!to) RAS1_RETURN(static_cast<int32_t>(1));
  ConverterLoan from = borrowCodepage(source.codepage, status);
  if (!from) RAS1_RETURN(static_cast<int32_t>(1));
  // With d = 4 and s = 1 the ratio is 4. With d = 3 and s = 2 the division leaves a remainder, so
  // it is 2 * (1 + 1) = 4. With d = 1 and s = 3 it is 3 * (0 + 1) = 3.
  int32_t d = ucnv_getMaxCharSize(to.get());
  int32_t s = ucnv_getMaxCharSize(from.get());
  if (s < 1) s = 1;
  // The smallest multiple of the source's width that is not below the destination's.
  int32_t ratio = d % s == 0 ? d : s * (d / s + 1);
  RAS1_RETURN(ratio < 1 ? 1 : ratio);
}

// The source comes first here but the target comes first in NLS2_fromUTF8; both are passed on to
// convertWithUtf8 target first.
int32_t NLS2_toUTF8(NLS2_Locale* locale, const char* source, int32_t sourceLength,
                    char* target, int32_t targetLength, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  RAS1_RETURN(convertWithUtf8(locale, true, target, targetLength, source, sourceLength, status));
}

int32_t NLS2_fromUTF8(NLS2_Locale* locale, char* target, int32_t targetLength,
                      const char* source, int32_t sourceLength, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  RAS1_RETURN(convertWithUtf8(locale, false, target, targetLength, source, sourceLength, status));
}

int32_t NLS2_toUTF16(NLS2_Locale* locale, const char* source, int32_t sourceLength,
                     char16_t* target, int32_t targetCapacity, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  ConverterLoan converter = borrowLocaleConverter(locale, status);
  if (!converter) RAS1_RETURN(static_cast<int32_t>(0));
  // The length is worked out here because ucnv_toUChars, given -1, would stop at the first zero
  // byte even in a code page with wider units. sourceLength counts bytes, targetCapacity counts
  // UTF-16 units.
  int32_t length = sourceLength < 0 ? terminatedLength(source, converter.terminatorWidth())
                                    : sourceLength;
  UErrorCode err = U_ZERO_ERROR;
  int32_t written = ucnv_toUChars(converter.get(), target, targetCapacity, source, length, &err);
  if (U_FAILURE(err)) {
    *status = err;
    RAS1_RETURN(static_cast<int32_t>(0));
  }
  RAS1_RETURN(written);
}

// Mind the argument order: the capacity of target, in bytes, follows source, and the length of
// source, in UTF-16 units, follows target. A sourceLength of -1 goes straight to ICU, which then
// reads up to the zero unit.
int32_t NLS2_fromUTF16(NLS2_Locale* locale, const char16_t* source, int32_t targetCapacity,
                       char* target, int32_t sourceLength, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  ConverterLoan converter = borrowLocaleConverter(locale, status);
  if (!converter) RAS1_RETURN(static_cast<int32_t>(0));
  UErrorCode err = U_ZERO_ERROR;
  int32_t written =
      ucnv_fromUChars(converter.get(), target, targetCapacity, source, sourceLength, &err);
  if (U_FAILURE(err)) {
    *status = err;
    RAS1_RETURN(static_cast<int32_t>(0));
  }
  RAS1_RETURN(written);
}

// The Unicode side is UTF-8 bytes, not UTF-16, here and in NLS2_UnicodeToString.
int32_t NLS2_StringToUnicode(NLS2_Locale* locale, char* dest, int32_t destLength,
                             const char* source, int32_t sourceLength, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  RAS1_RETURN(
      convertCcsidWithUtf8(locale, true, dest, destLength, source, sourceLength, status));
}

int32_t NLS2_UnicodeToString(NLS2_Locale* locale, char* dest, int32_t destLength,
                             const char* source, int32_t sourceLength, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  RAS1_RETURN(
      convertCcsidWithUtf8(locale, false, dest, destLength, source, sourceLength, status));
}

}  // extern "C"
