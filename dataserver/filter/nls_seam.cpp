/*
 * Passes the engine's locale calls on to the NLS2 library, casting the opaque Locale pointer to
 * the library's type and back. A null locale is answered here with an error in strcoll, findstr
 * and byteLength.
 */
#include "nls_seam.h"

#include "qlctext/nls2.h"

namespace qlbsieve::nls {

namespace {
NLS2_Locale* native(Locale* l) { return reinterpret_cast<NLS2_Locale*>(l); }
const char* chars(const uint8_t* p) { return reinterpret_cast<const char*>(p); }
}  // namespace

void releaseLocale(Locale* locale) {
  if (locale) NLS2_ReleaseLocale(native(locale));
}

LocalePtr getLocale(uint32_t languageId, int32_t& status) {
  status = 0;
  NLS2_Locale* l = NLS2_GetLocale(languageId, NLS2_UTF_8, 0, &status);
  // Gives a null locale a nonzero status. The next test drops a locale that came with an error, so
  // callers can check either the pointer or the status.
  if (!l && status == 0) status = NLS2_INVALID_LOCALE;
  if (status != 0 && l) {
    NLS2_ReleaseLocale(l);
    l = nullptr;
  }
  return LocalePtr(reinterpret_cast<Locale*>(l));
}

int32_t setLanguage(Locale* locale, uint32_t languageId) {
  return NLS2_SetLocaleNumInfo(native(locale), NLS2_LANGUAGE_ID, languageId, 0);
}

int32_t strcoll(Locale* locale, const uint8_t* a, int32_t lenA, const uint8_t* b, int32_t lenB,
                uint32_t options, int32_t& status) {
  status = 0;
  if (!locale) {
    status = NLS2_INVALID_LOCALE;
    // 0 also means equal, so status has to be checked before the result is used.
    return 0;
  }
  return NLS2_Strcoll(native(locale), chars(a), lenA, chars(b), lenB, options, &status);
}

int32_t findstr(Locale* locale, const uint8_t* text, int32_t len, const uint8_t* needle,
                int32_t needleLen, uint32_t options) {
  if (!locale) return -1;
  return NLS2_Findstr(native(locale), chars(text), len, chars(needle), needleLen, options);
}

int32_t byteLength(Locale* locale, const uint8_t* p, int32_t& status) {
  status = 0;
  if (!locale) {
    status = NLS2_INVALID_LOCALE;
    return 0;
  }
  return NLS2_ByteLength(native(locale), chars(p), &status);
}

}  // namespace qlbsieve::nls
