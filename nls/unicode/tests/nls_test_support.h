// Shared by the tests of the library: a pinned ICU default locale and owning
// handles for locale objects.
#pragma once

#include <unicode/uloc.h>

#include <memory>
#include <string>

#include "qlctext/nls2.h"

namespace nls_test {

// Tests expect the defaults "en_US" and UTF-8, whatever the machine has.
inline void pinDefaultLocale(const char* name = "en_US") {
  UErrorCode err = U_ZERO_ERROR;
  uloc_setDefault(name, &err);
}

struct LocaleReleaser {
  void operator()(NLS2_Locale* locale) const { NLS2_ReleaseLocale(locale); }
};
using LocalePtr = std::unique_ptr<NLS2_Locale, LocaleReleaser>;

inline LocalePtr getLocale(uint32_t languageId, uint32_t codepage, uint32_t options,
                           int32_t* status) {
  return LocalePtr(NLS2_GetLocale(languageId, codepage, options, status));
}

// A default object whose code page is set to the one given.
inline LocalePtr localeWithCodepage(uint32_t codepage) {
  int32_t status = 0;
  LocalePtr locale = getLocale(0, 0, 0, &status);
  if (locale) NLS2_SetLocaleNumInfo(locale.get(), NLS2_CODEPAGE_ID, codepage, 0);
  return locale;
}

// A locale object that was released: its pointer is no longer on the list.
inline NLS2_Locale* releasedLocale() {
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  NLS2_ReleaseLocale(locale);
  return locale;
}

inline std::string bytes(const char* data, int32_t length) {
  return std::string(data, static_cast<size_t>(length));
}

}  // namespace nls_test
