// Locale objects: made from the process defaults or from the built-in table,
// queried, changed and released; lookups of the table by id and by name.
#include <unicode/ucnv.h>
#include <unicode/uclean.h>
#include <unicode/uloc.h>

#include <cstdlib>
#include <cstring>

#include "locale_list.h"
#include "locale_map.h"
#include "nls2_internal.h"
#include "trace.h"

namespace qlctext {
namespace {

constexpr uint32_t kEnUsLanguageId = 0x03480001u;
constexpr uint32_t kLocaleDefaultOptions = 0x2 | NLS2_LOCALE_DEFAULT;
constexpr size_t kNameBufferSize = 132;

void copyName(char* dest, size_t destSize, const char* source) {
  std::strncpy(dest, source, destSize - 1);
  dest[destSize - 1] = '\0';
}

// The row for a default locale name. A name that no row covers (such as a
// bare language) falls back to the en_US row, so that a process whose ICU
// default is unusual still gets working objects.
const LocaleMapEntry* rowForDefaultName(const char* baseName) {
  const LocaleMapEntry* row = findRowInsideName(baseName);
  return row != nullptr ? row : NLS2_GetLocaleMapEntry(kEnUsLanguageId);
}

// Fills a zero-filled object from the process defaults; 0 or a status.
int32_t fillFromDefaults(NLS2_Locale* locale) {
  NLS2_TRACE_FUNCTION();
  const char* name = uloc_getDefault();
  if (name == nullptr || *name == '\0') name = "en_US";

  char baseName[kNameBufferSize] = {};
  UErrorCode err = U_ZERO_ERROR;
  uloc_getBaseName(name, baseName, sizeof baseName, &err);
  if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING) {
    NLS2_TRACE(kTraceError, "uloc_getBaseName(%s) failed, status %d", name, err);
    RAS1_RETURN(static_cast<int32_t>(NLS2_INVALID_PARAMETER));
  }
  if (baseName[0] == '\0') copyName(baseName, sizeof baseName, "en_US");

  const LocaleMapEntry* row = rowForDefaultName(baseName);
  locale->languageId = row->languageId;
  copyName(locale->ICU_Locale, sizeof locale->ICU_Locale, baseName);

  int32_t status = 0;
  uint32_t codepage = defaultCodepageId(&status);
  if (status > 0) RAS1_RETURN(status);
  locale->codepage = codepage;
  NLS2_TRACE(kTraceDetail, "Default locale %s, language 0x%08X, codepage %u", baseName,
             locale->languageId, locale->codepage);
  RAS1_RETURN(static_cast<int32_t>(0));
}

// A new default object that is not yet on the list, or null with a status.
NLS2_Locale* makeDefaultObject(int32_t* status) {
  auto* locale = static_cast<NLS2_Locale*>(std::calloc(1, sizeof(NLS2_Locale)));
  if (locale == nullptr) {
    *status = NLS2_NO_MEMORY;
    return nullptr;
  }
  *status = fillFromDefaults(locale);
  if (*status > 0) {
    std::free(locale);
    return nullptr;
  }
  *status = 0;
  return locale;
}

// Row of a lookup by language id or by code page (only a row whose two code
// pages are both the one asked for matches by code page).
const LocaleMapEntry* findRowForRequest(uint32_t languageId, uint32_t codepage) {
  for (const LocaleMapEntry* row = localeMap(); row->languageId != kNoLanguage; ++row) {
    if (row->languageId == languageId) return row;
    if (row->codepage == codepage && row->secondCodepage == codepage) return row;
  }
  return nullptr;
}

}  // namespace

uint32_t defaultCodepageId(int32_t* status) {
  const char* name = ucnv_getDefaultName();
  if (name == nullptr || *name == '\0') name = "US-ASCII";
  return NLS2_GetCodepageId(name, status);
}

}  // namespace qlctext

using namespace qlctext;

extern "C" {

int32_t NLS2_initLocaleObject(NLS2_Locale* locale) {
  const int32_t result = fillFromDefaults(locale);
  noteLocaleChange();  // the object may be a listed one
  return result;
}

NLS2_Locale* NLS2_allocateLocale(int32_t* status) {
  NLS2_Locale* locale = makeDefaultObject(status);
  if (locale != nullptr) appendLocale(locale);
  return locale;
}

int32_t NLS2_ValidateLocale(const NLS2_Locale* locale) {
  LocaleListLock lock;
  return isListed(locale) ? 0 : NLS2_INVALID_LOCALE;
}

int32_t NLS2_Init(void) {
  NLS2_TRACE_FUNCTION();
  UErrorCode err = U_ZERO_ERROR;
  u_init(&err);
  RAS1_RETURN(static_cast<int32_t>(err));
}

NLS2_Locale* NLS2_GetLocale(uint32_t languageId, uint32_t codepage, uint32_t options,
                            int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  if (languageId == 0 && codepage == 0) return NLS2_allocateLocale(status);

  const LocaleMapEntry* row = findRowForRequest(languageId, codepage);
  if (row == nullptr) {
    NLS2_TRACE(kTraceDetail, "No locale for language 0x%08X, codepage %u", languageId, codepage);
    *status = NLS2_INVALID_PARAMETER;
    return nullptr;
  }
  NLS2_Locale* locale = makeDefaultObject(status);
  if (locale == nullptr) return nullptr;
  if ((options & kLocaleDefaultOptions) == 0) {
    copyName(locale->ICU_Locale, sizeof locale->ICU_Locale, row->icuName);
    if (codepage != 0) locale->codepage = codepage;
    locale->languageId = row->languageId;
  }
  appendLocale(locale);
  return locale;
}

NLS2_Locale* NLS2_GetThreadLocale(void) {
  NLS2_TRACE_FUNCTION();
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  if (locale == nullptr) NLS2_TRACE(kTraceError, "No default locale, status %d", status);
  return locale;
}

NLS2_Locale* NLS2_ConvertNativeLocale(const void* /*nativeLocale*/, uint32_t options,
                                      int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  if ((options & NLS2_LOCALE_DEFAULT) == 0) {
    *status = NLS2_INVALID_PARAMETER;
    return nullptr;
  }
  return NLS2_allocateLocale(status);
}

int32_t NLS2_ReleaseLocale(NLS2_Locale* locale) {
  NLS2_TRACE_FUNCTION();
  RAS1_RETURN(unlinkAndFreeLocale(locale) ? 0 : static_cast<int32_t>(NLS2_INVALID_PARAMETER));
}

uint32_t NLS2_GetLocaleNumInfo(NLS2_Locale* locale, int32_t attribute, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  // The thread's snapshot is read in place: two numbers need no copy of the name.
  const LocaleSnapshot* snap = currentSnapshot(locale);
  if (snap == nullptr) {
    *status = NLS2_INVALID_LOCALE;
    return 0;
  }
  if (attribute == NLS2_LANGUAGE_ID) return snap->languageId;
  if (attribute == NLS2_CODEPAGE_ID) return snap->codepage;
  *status = NLS2_INVALID_PARAMETER;
  return 0;
}

uint32_t NLS2_GetLocaleCodepageId(NLS2_Locale* locale, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  const LocaleSnapshot* snap = currentSnapshot(locale);
  if (snap == nullptr) {
    *status = NLS2_INVALID_LOCALE;
    return 0;
  }
  return snap->codepage;
}

int32_t NLS2_SetLocaleNumInfo(NLS2_Locale* locale, int32_t attribute, uint32_t value,
                              uint32_t /*options*/) {
  NLS2_TRACE_FUNCTION();
  // Checked and changed under one hold of the lock.
  LocaleListLock lock;
  if (!isListed(locale)) RAS1_RETURN(static_cast<int32_t>(NLS2_INVALID_LOCALE));
  if (attribute != NLS2_LANGUAGE_ID && attribute != NLS2_CODEPAGE_ID)
    RAS1_RETURN(static_cast<int32_t>(NLS2_INVALID_LOCALE));
  if (value == kNoLanguage) RAS1_RETURN(static_cast<int32_t>(0));
  if (attribute == NLS2_CODEPAGE_ID) {
    locale->codepage = value;
    noteLocaleChange();
    RAS1_RETURN(static_cast<int32_t>(0));
  }
  const LocaleMapEntry* row = NLS2_GetLocaleMapEntry(value);
  if (row == nullptr) RAS1_RETURN(static_cast<int32_t>(NLS2_INVALID_LOCALE));
  locale->languageId = value;
  copyName(locale->ICU_Locale, sizeof locale->ICU_Locale, row->icuName);
  noteLocaleChange();
  RAS1_RETURN(static_cast<int32_t>(0));
}

int32_t NLS2_SetLocaleFromNative(const char* posixName, uint32_t options) {
  NLS2_TRACE_FUNCTION();
  if (posixName == nullptr || std::strlen(posixName) >= kNameBufferSize)
    RAS1_RETURN(static_cast<int32_t>(NLS2_INVALID_PARAMETER));
  const char* name = std::strcmp(posixName, "C") == 0 ? uloc_getDefault() : posixName;
  const LocaleMapEntry* row = findRowInsideName(name != nullptr ? name : "");
  if (row == nullptr) {
    NLS2_TRACE(kTraceDetail, "No locale row inside %s", posixName);
    RAS1_RETURN(static_cast<int32_t>(NLS2_INVALID_LOCALE));
  }
  if ((options & NLS2_THREAD_LOCALE) == 0) RAS1_RETURN(static_cast<int32_t>(0));

  // The layer keeps no per-thread locale and hands back no pointer, so the
  // object is made and filled to prove that it can be, then released again
  // rather than left on the list for ever.
  int32_t status = 0;
  NLS2_Locale* locale = makeDefaultObject(&status);
  if (locale == nullptr) RAS1_RETURN(status);
  locale->languageId = row->languageId;
  uint32_t codepage = defaultCodepageId(&status);
  if (status <= 0) {
    status = 0;
    locale->codepage = codepage;
    copyName(locale->ICU_Locale, sizeof locale->ICU_Locale, row->icuName);
  }
  std::free(locale);
  RAS1_RETURN(status);
}

int32_t NLS2_GetLanguageName(uint32_t languageId, char* buffer, int32_t bufferLength) {
  NLS2_TRACE_FUNCTION();
  const LocaleMapEntry* row = NLS2_GetLocaleMapEntry(languageId);
  if (row == nullptr) RAS1_RETURN(static_cast<int32_t>(NLS2_LANGUAGE_NOT_FOUND));
  if (buffer == nullptr || bufferLength <= 0)
    RAS1_RETURN(static_cast<int32_t>(NLS2_BUFFER_OVERFLOW));
  UErrorCode err = U_ZERO_ERROR;
  uloc_getLanguage(row->icuName, buffer, bufferLength, &err);
  // A name that fills the buffer exactly has no terminator: too small.
  if (err == U_STRING_NOT_TERMINATED_WARNING) err = U_BUFFER_OVERFLOW_ERROR;
  RAS1_RETURN(static_cast<int32_t>(U_FAILURE(err) ? err : 0));
}

int32_t NLS2_GetShortPosixName(uint32_t languageId, char* buffer, int32_t bufferLength) {
  NLS2_TRACE_FUNCTION();
  const LocaleMapEntry* row = NLS2_GetLocaleMapEntry(languageId);
  if (row == nullptr) RAS1_RETURN(static_cast<int32_t>(NLS2_LANGUAGE_NOT_FOUND));
  size_t needed = std::strlen(row->shortPosixName) + 1;
  if (buffer == nullptr || bufferLength <= 0 || needed > static_cast<size_t>(bufferLength))
    RAS1_RETURN(static_cast<int32_t>(NLS2_BUFFER_OVERFLOW));
  std::memcpy(buffer, row->shortPosixName, needed);
  RAS1_RETURN(static_cast<int32_t>(0));
}

uint32_t NLS2_LanguageIDFromShortPosixName(const char* shortPosixName, int32_t* status) {
  NLS2_TRACE_FUNCTION();
  *status = 0;
  const LocaleMapEntry* row =
      shortPosixName != nullptr ? findRowByShortPosixName(shortPosixName) : nullptr;
  if (row == nullptr) {
    *status = NLS2_INVALID_PARAMETER;
    return 0;
  }
  return row->languageId;
}

}  // extern "C"
