// Locale objects, the process and thread locales, the Windows thread locale
// and the locale information calls.
#include <cstdio>
#include <cstring>
#include <string>

#include "globalc/globalc.h"
#include "globalc/win32_locale.h"
#include "process_state.h"
#include "qlc/nls1.h"
#include "trace.h"

namespace qlc {
namespace {

// Names must stay below this length: appendName accepts 127 characters and refuses 128, which
// leaves a byte for the terminator in a buffer of this size.
constexpr size_t kLocaleNameSize = 128;
constexpr int kNativeEntrySize = 32;
// Only the bits 2 and 4 of a caller's options reach GCSetLocale: options of 7 are passed on as 6.
constexpr uint32_t kCategoryMask = 6;
// The bits 1 and 4 are what a native name's conversion sees of the caller's options.
constexpr uint32_t kNativeOptionMask = 5;

// Appends separator and the object's name (data loaded); false when it is missing.
bool appendName(std::string& name, const char* separator, int category, uint32_t id) {
  // Tested before the cast below, which would turn 0x10002 into 2 and append the name of a
  // different object.
  if (id > 0xFFFF) return false;
  int rc = 0;
  const GCObject* o =
      GCGetObjFromID(GCGetObjectTables(), category, static_cast<uint16_t>(id), 0, &rc);
  if (o == nullptr) return false;
  name += separator;
  name += o->name;
  // The text is already appended when this fails, so a caller has to go by the result and drop the
  // string.
  return name.size() < kLocaleNameSize;
}

// "language_territory.codepage" from ids, each part only when its id is not 0.
// rc carries in the code of an earlier step: the language look-up replaces it.
std::string buildLocaleName(RAS1_EPB* trace, uint32_t localeId, uint32_t codepageId, int* rc) {
  // The low half is the language and the high half the territory: 0x00030002 is language 2,
  // territory 3.
  uint32_t language = localeId & 0xFFFF;
  uint32_t territory = localeId >> 16;
  std::string name;
  uint32_t level = RAS1_Sync(trace);
  if (language != 0) {
    *rc = appendName(name, "", GC_LANGUAGE, language) ? 0 : NLS1_INVALID_LANGUAGE;
    if (*rc != 0 && (level & kTraceDetail))
      RAS1_Printf(trace, __LINE__, "Invalid Language %d", static_cast<int>(language));
  }
  // Each part is tried only while rc is 0, so the first bad id decides the code. The separator
  // belongs to the part that follows it: without a language, the name starts with "_".
  if (*rc == 0 && territory != 0 && !appendName(name, "_", GC_TERRITORY, territory)) {
    *rc = NLS1_INVALID_TERRITORY;
    if (level & kTraceDetail)
      RAS1_Printf(trace, __LINE__, "Invalid Territory %d", static_cast<int>(territory));
  }
  if (*rc == 0 && codepageId != 0 && !appendName(name, ".", GC_CODEPAGE, codepageId)) {
    *rc = NLS1_INVALID_CODEPAGE;
    if (level & kTraceDetail)
      RAS1_Printf(trace, __LINE__, "Invalid Codepage %d", static_cast<int>(codepageId));
  }
  return name;
}

// A failed read gives an empty string, which callers cannot tell from an entry that is empty.
std::string textEntry(GCLocale* locale, int entry) {
  char text[kNativeEntrySize] = {};
  if (GCGetLocaleTextInfo(locale, entry, text, kNativeEntrySize, nullptr) != GC_OK) return "";
  return text;
}

}  // namespace
}  // namespace qlc

using namespace qlc;

extern "C" {

// The caller owns the returned object and must either release it with GCReleaseLocale or hand it
// to replaceThreadLocale. On null, rc tells why.
GCLocale* NLS1_GetLocale(uint32_t localeId, uint32_t codepageId, uint32_t options, int* rc) {
  NLS1_TRACE_FUNCTION();
  *rc = 0;
  // The call itself starts GlobalC if need be, so a value below 1 here means that the start-up did
  // not succeed.
  if (processFlag() < 1) {
    *rc = NLS1_NOT_INITIALIZED;
    return nullptr;
  }
  std::string name = buildLocaleName(&RAS1__EPB_, localeId, codepageId, rc);
  if (*rc != 0) return nullptr;
  return GCGetLocale(name.c_str(), options, rc);
}

// Sets the thread's locale, the process locale or both. The thread gets an object of its own,
// while the process locale is set by name.
int NLS1_SetLocale(uint32_t localeId, uint32_t codepageId, uint32_t options) {
  NLS1_TRACE_FUNCTION();
  if (processFlag() < 1) RAS1_RETURN(static_cast<int>(NLS1_SET_NOT_INITIALIZED));
  int rc = 0;
  if (options & NLS1_THREAD_LOCALE) {
    GCLocale* locale = NLS1_GetLocale(localeId, codepageId, options, &rc);
    // The thread's slot takes the object over, so it must not be released here.
    if (locale != nullptr) replaceThreadLocale(locale);
  }
  // Options without either bit mean the process locale, and the thread bit alone leaves the
  // process locale as it is.
  if ((options & NLS1_PROCESS_LOCALE) || !(options & NLS1_THREAD_LOCALE)) {
    std::string name = buildLocaleName(&RAS1__EPB_, localeId, codepageId, &rc);
    if (rc == 0) rc = GCSetLocale(name.c_str(), static_cast<int>(options & kCategoryMask));
  }
  RAS1_RETURN(rc);
}

// Starts GlobalC when needed but does not look at the flag; NLS1_SetLocaleFromNative tests it
// before coming here. The caller owns the object.
GCLocale* NLS1_ConvertNativeLocale(const char* nativeName, uint32_t options, int* rc) {
  NLS1_TRACE_FUNCTION();
  ensureProcessState();
  *rc = 0;
  GCLocale* locale = GCConvertNativeLocale(nativeName, options, rc);
  // A null name is replaced in the message because %s needs a valid string.
  if (locale == nullptr)
    NLS1_TRACE(kTraceError, "GCConvertNativeLocale failed for %s with rc %d",
               nativeName != nullptr ? nativeName : "(null)", *rc);
  return locale;
}

// Converts the native name once and uses the one object twice: its text entries spell the name for
// the process locale, then the object itself may become the thread's. With neither bit set, both
// locales stay as they are.
int NLS1_SetLocaleFromNative(const char* nativeName, uint32_t options) {
  NLS1_TRACE_FUNCTION();
  if (processFlag() < 1) RAS1_RETURN(static_cast<int>(NLS1_SET_NOT_INITIALIZED));
  int rc = 0;
  GCLocale* locale = NLS1_ConvertNativeLocale(nativeName, options & kNativeOptionMask, &rc);
  if (locale == nullptr) RAS1_RETURN(rc);
  if (options & NLS1_PROCESS_LOCALE) {
    // GCSetLocale wants a name, so it is put together again from the entries:
    // "de_AT.ISO-8859-1@euro" comes out as "de_AT.ISO8859-1@euro". The separators are written even
    // when an entry is empty. This has to come before the object is given away or released below.
    std::string name = textEntry(locale, GC_TEXT_LANGUAGE) + "_" +
                       textEntry(locale, GC_TEXT_TERRITORY) + "." +
                       textEntry(locale, GC_TEXT_CODEPAGE) + "@" +
                       textEntry(locale, GC_TEXT_MODIFIER);
    rc = GCSetLocale(name.c_str(), static_cast<int>(options & kCategoryMask));
  }
  // The object ends in exactly one place, the thread's slot or the release. A failed GCSetLocale
  // above does not stop the thread from getting it.
  if (options & NLS1_THREAD_LOCALE) {
    replaceThreadLocale(locale);
  } else {
    GCReleaseLocale(locale, 0);
  }
  RAS1_RETURN(rc);
}

// Sets the Windows thread locale from the object, which stays the caller's. Both calls below
// signal failure with 0, the reverse of this function's own result.
int NLS1_SetNativeFromLocale(GCLocale* locale, uint32_t /*unused*/, uint32_t options) {
  NLS1_TRACE_FUNCTION();
  uint32_t windowsLocaleId = 0;
  if (locale == nullptr || GCConvertLocale(locale, &windowsLocaleId, options) == 0) {
    NLS1_TRACE(kTraceError, "NLS1_ConvertLocale failed with rc = %d", GCGetError(locale));
    RAS1_RETURN(static_cast<int>(NLS1_NATIVE_LOCALE_FAILED));
  }
  if (SetThreadLocale(windowsLocaleId) == 0) {
    NLS1_TRACE(kTraceError, "SetThreadLocale failed to set locale to %d",
               static_cast<int>(windowsLocaleId));
    RAS1_RETURN(static_cast<int>(NLS1_NATIVE_LOCALE_FAILED));
  }
  RAS1_RETURN(0);
}

// The object is needed only to find the Windows locale id, so it is released here whether or not
// the setting worked. The thread's GlobalC locale is not touched.
int NLS1_SetNativeLocale(uint32_t localeId, uint32_t codepageId, uint32_t /*unused*/,
                         uint32_t options) {
  NLS1_TRACE_FUNCTION();
  int rc = 0;
  GCLocale* locale = NLS1_GetLocale(localeId, codepageId, options, &rc);
  if (locale == nullptr) RAS1_RETURN(rc);
  rc = NLS1_SetNativeFromLocale(locale, 0, options);
  GCReleaseLocale(locale, 0);
  RAS1_RETURN(rc);
}

int32_t NLS1_GetLocaleNumInfo(GCLocale* locale, int entry, void* argument) {
  NLS1_TRACE_FUNCTION();
  // Just this one entry is answered here, through the code page's name; the others go straight to
  // GlobalC.
  if (entry != NLS1_NUM_CODEPAGE) return GCGetLocaleNumInfo(locale, entry, argument);
  // The locale's own code page, by its name.
  std::string name = textEntry(locale, GC_TEXT_CODEPAGE_NAME);
  int rc = 0;
  const GCObject* o =
      GCGetObjFromName(GCGetObjectTables(), GC_CODEPAGE, name.c_str(), name.size(), 1, &rc);
  // 0 stands for a name without a code page object.
  return o != nullptr ? o->id : 0;
}

int NLS1_SetLocaleNumInfo(GCLocale* locale, int entry, int32_t value, void* argument) {
  NLS1_TRACE_FUNCTION();
  if (entry != NLS1_NUM_CODEPAGE) RAS1_RETURN(GCSetLocaleNumInfo(locale, entry, value, argument));
  // Zero and negative values are accepted and change nothing.
  if (value <= 0) RAS1_RETURN(0);
  int rc = 0;
  // Above 65535 the look-up is skipped, as the cast would turn 65573 into 37. rc is then still 0,
  // which is why GC_NOT_FOUND is filled in below.
  const GCObject* o = value <= 0xFFFF ? GCGetObjFromID(GCGetObjectTables(), GC_CODEPAGE,
                                                       static_cast<uint16_t>(value), 0, &rc)
                                      : nullptr;
  if (o == nullptr) {
    NLS1_TRACE(kTraceDetail, "Invalid Codepage %d", value);
    RAS1_RETURN(rc != 0 ? rc : static_cast<int>(GC_NOT_FOUND));
  }
  // The code page is stored by name, the same entry that NLS1_GetLocaleNumInfo reads back.
  RAS1_RETURN(GCSetLocaleTextInfo(locale, GC_TEXT_CODEPAGE_NAME, o->name,
                                  static_cast<int>(std::strlen(o->name)), argument));
}

int NLS1_GetLocaleTextInfo(GCLocale* locale, int entry, char* buffer, int length,
                           void* argument) {
  // This and the text calls after it pass their arguments on unchanged. They do not start GlobalC,
  // so the locale must come from an earlier call.
  return GCGetLocaleTextInfo(locale, entry, buffer, length, argument);
}
int NLS1_GetLocaleTextInfoW(GCLocale* locale, int entry, char16_t* buffer, int length,
                            void* argument) {
  return GCGetLocaleTextInfoW(locale, entry, buffer, length, argument);
}
int NLS1_GetLocaleTextInfoU(GCLocale* locale, int entry, char16_t* buffer, int length,
                            void* argument) {
  return GCGetLocaleTextInfoU(locale, entry, buffer, length, argument);
}
int NLS1_GetLocaleTextInfoEx(GCLocale* locale, int entry, char* buffer, int length,
                             void* argument, uint32_t flags) {
  return GCGetLocaleTextInfoEx(locale, entry, buffer, length, argument, flags);
}
int NLS1_SetLocaleTextInfo(GCLocale* locale, int entry, const char* text, int length,
                           void* argument) {
  return GCSetLocaleTextInfo(locale, entry, text, length, argument);
}
int NLS1_SetLocaleTextInfoW(GCLocale* locale, int entry, const char16_t* text, int length,
                            void* argument) {
  return GCSetLocaleTextInfoW(locale, entry, text, length, argument);
}
int NLS1_SetLocaleTextInfoU(GCLocale* locale, int entry, const char16_t* text, int length,
                            void* argument) {
  return GCSetLocaleTextInfoU(locale, entry, text, length, argument);
}
int NLS1_SetLocaleTextInfoEx(GCLocale* locale, int entry, const char* text, int length,
                             void* argument, uint32_t flags) {
  return GCSetLocaleTextInfoEx(locale, entry, text, length, argument, flags);
}

}  // extern "C"
