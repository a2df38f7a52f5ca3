// NLS2_MapString: case folding, upper-casing or lower-casing of a
// zero-terminated string of the locale's code page.
#include <unicode/ucnv.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "converter_cache.h"
#include "locale_list.h"
#include "nls2_internal.h"
#include "trace.h"
#include "utf16_text.h"

using namespace qlctext;

// The string is converted from the locale's code page to UTF-16, mapped there by ICU and converted
// back through the same borrowed converter. The result is the number of bytes written, without a
// terminator, or a status code if a step fails. The source must be zero-terminated, because its
// length argument is ignored.
extern "C" int32_t NLS2_MapString(NLS2_Locale* locale, char* dest, int32_t destLength,
                                  const char* source, int32_t /*sourceLength*/,
                                  uint32_t options) {
  NLS2_TRACE_FUNCTION();
  LocaleSnapshot snap;
  if (!snapshotLocale(locale, snap)) RAS1_RETURN(static_cast<int32_t>(NLS2_INVALID_LOCALE));
  // Any other word maps nothing; say so rather than write an unmapped copy.
  if ((options != NLS2_MAP_FOLDCASE && options != NLS2_MAP_UPPER &&
       options != NLS2_MAP_LOWER) ||
      source == nullptr)
    RAS1_RETURN(static_cast<int32_t>(NLS2_INVALID_PARAMETER));

  int32_t status = 0;
  ConverterLoan converter = borrowCcsid(snap.codepage, &status);
  if (!converter) RAS1_RETURN(status);
  Utf16Text text;
  status = text.load(converter.get(), converter.terminatorWidth(), source, -1, &RAS1__EPB_,
                     __LINE__);
  // Only positive values are errors; a negative one is a warning and the text is still used.
  if (status > 0) RAS1_RETURN(status);

  WorkBuffer mapped(&RAS1__EPB_, __LINE__, text.length() + 1);
  if (mapped.data() == nullptr) RAS1_RETURN(static_cast<int32_t>(NLS2_NO_MEMORY));
  UErrorCode err = U_ZERO_ERROR;
  // One unit of growth fits: "straße" has 6 units, and its upper case "STRASSE" exactly fills the
  // 7.
  int32_t capacity = text.length() + 1;
  int32_t mappedLength = 0;
  switch (options) {
    case NLS2_MAP_FOLDCASE:
      // Folding is independent of the locale, whereas upper and lower case follow it: in Turkish,
      // "i" becomes a dotted capital.
      mappedLength = u_strFoldCase(mapped.data(), capacity, text.data(), text.length(),
                                   U_FOLD_CASE_DEFAULT, &err);
      break;
    case NLS2_MAP_UPPER:
      mappedLength = u_strToUpper(mapped.data(), capacity, text.data(), text.length(),
                                  snap.icuLocale, &err);
      break;
    default:
      mappedLength = u_strToLower(mapped.data(), capacity, text.data(), text.length(),
                                  snap.icuLocale, &err);
      break;
  }
  if (U_FAILURE(err)) RAS1_RETURN(static_cast<int32_t>(err));
  err = U_ZERO_ERROR;
  // The explicit length means the mapped text needs no terminator. Output of exactly destLength
  // bytes succeeds, but leaves dest unterminated.
  int32_t written =
      ucnv_fromUChars(converter.get(), dest, destLength, mapped.data(), mappedLength, &err);
  if (U_FAILURE(err)) RAS1_RETURN(static_cast<int32_t>(err));
  RAS1_RETURN(written);
}
