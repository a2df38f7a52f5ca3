// A character column's value in UTF-8: from the source's code page (or the thread
// locale's), through the national-language layer; drivers of types 2 and 4 deliver it
// untranslated.
#include <cstring>
#include <memory>

#include "column_values.h"
#include "odbc_trace.h"
#include "qlctext/nls2.h"

namespace {

RAS1_EPB utf8_trace = {"odbc_utf8_value", __FILE__, "QAVENGINE", 0, 0};

// Deleter for the unique_ptr below: whichever return is taken, a locale obtained from
// NLS2_GetThreadLocale goes back through NLS2_ReleaseLocale. A unique_ptr that holds null does not
// call it.
struct LocaleRelease {
  void operator()(NLS2_Locale* locale) const { NLS2_ReleaseLocale(locale); }
};

}  // namespace

// Returns the number of bytes placed in target, and 0 when there is nothing to deliver: null or
// empty input, a type that is not a character type, no code page, or a failed translation. The
// count marks the end of the value, since no terminator is added here.
int getUTF8AttrValue(char* target, int targetSize, const char* value, int valueLength, int sqlType,
                     int driverType, const char* codepageName) {
  if (target == nullptr || value == nullptr || valueLength <= 0 || targetSize <= 0) return 0;
  if (!qavengine::odbc::IsCharacterType(sqlType)) return 0;
  const char* typeName = qavengine::odbc::SqlTypeName(sqlType);
  std::unique_ptr<NLS2_Locale, LocaleRelease> locale;
  uint32_t codepage = 0;
  int32_t status = 0;
  if (codepageName != nullptr && codepageName[0] != '\0') {
    codepage = NLS2_GetCodepageId(codepageName, &status);
    // An unknown name does not lose the value: the thread locale's code page takes its place, or 0
    // if there is no locale.
    if (status != 0 || codepage == 0) {
      locale.reset(NLS2_GetThreadLocale());
      codepage = locale != nullptr ? locale->codepage : 0;
      char localName[64] = {};
      NLS2_GetCodepageName(codepage, localName, sizeof(localName));
      ODBC_TRACE(utf8_trace, RAS1_ERROR, false,
                 "Error occurred while getting codepage ID for codepage %s.  Using default local "
                 "encoding of %s instead.",
                 codepageName, localName);
    }
  } else {
    locale.reset(NLS2_GetThreadLocale());
    codepage = locale != nullptr ? locale->codepage : 0;
  }
  // This stands before the check for code page 0, so these drivers deliver even when no code page
  // was found. A 10-byte value and a targetSize of 4 copy 4 bytes and return 4.
  if (driverType == QAVP_DRIVER_ORACLE || driverType == QAVP_DRIVER_QUARBASE) {
    int length = valueLength < targetSize ? valueLength : targetSize;
    memcpy(target, value, static_cast<size_t>(length));
    return length;
  }
  if (codepage == 0) return 0;
  status = 0;
  int32_t consumed = 0;
  int32_t produced = NLS2_TranslateString(NLS2_UTF_8, target, targetSize, codepage, value,
                                          valueLength, &consumed, 0, &status);
  // An overflow is traced but not fatal: the part that was produced is still returned. Another
  // positive status drops the value.
  if (status == NLS2_BUFFER_OVERFLOW) {
    ODBC_TRACE(utf8_trace, RAS1_ERROR, false,
               "Warning: Buffer overflow occurred while translating attribute string of type %s "
               "to UTF8.",
               typeName);
  } else if (status > 0) {
    ODBC_TRACE(utf8_trace, RAS1_ERROR, false,
               "****Error: Unable to translate attribute string of type %s from codepage %u to "
               "UTF8, status %d",
               typeName, codepage, status);
    return 0;
  }
  if (produced < 0) return 0;
  return produced > targetSize ? targetSize : produced;
}
