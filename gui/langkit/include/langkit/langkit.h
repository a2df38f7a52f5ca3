// Language support of the configuration GUIs: the user's language, the module that holds
// its resources (the program itself for English, a language library otherwise), the
// program's message catalogue registered with ICU, and messages, patterns, times and
// comparisons formatted for that language. Toolkit-free: batch paths link it too.
//
// Wide texts are UTF-16. Everything here is process-wide and meant for one (GUI) thread.
#pragma once

#include <unicode/fmtable.h>
#include <unicode/resbund.h>
#include <unicode/unistr.h>
#include <unicode/ures.h>

#include <cstdint>

// The control block: one zero-filled, page-aligned block per InitThreadNLS, so that
// RestoreNLSHandle can hand it back with status bits in its low bits.
struct NLSInternalControlTag {
  void* resourceModule;  // see GetResourceModuleHandle
  uint16_t langId;
  char16_t* libraryNameFormat;  // owned; null: "nls_%s_%s.dll"
  char* dataEntryName;          // owned; null: "nlsEntry_dat"
  char packageName[1024];
  char16_t languageCode[8];
  char16_t countryCode[8];
  char* bundleNameFormat;  // owned when state has NLS_STATE_OWNS_BUNDLE_FORMAT
  char16_t libraryFileName[256];
  uint32_t state;
  uint32_t initFlags;
};

// Bits of NLSInternalControlTag::state.
enum : uint32_t {
  NLS_STATE_LOADED_MODULE = 0x001,  // the block loaded resourceModule and unloads it
  NLS_STATE_OWNS_BUNDLE_FORMAT = 0x002,
  NLS_STATE_EXPLICIT_BASE_NAME = 0x004,  // libraryFileName holds the caller's base name
  NLS_STATE_PROGRAM_BASE_NAME = 0x008,   // the program's own name is the base name
  NLS_STATE_REGISTERED = 0x400,          // catalogue data was registered with ICU
};

// Optional descriptor of InitThreadNLS; every member may be null (langId 0: 0x409).
struct NLSInitOptions {
  uint16_t langId;
  const char16_t* libraryNameFormat;  // two %s: base name, language code
  const char* dataEntryName;
  const char* packageNameFormat;  // two %s: the language code twice
  const char* bundleNameFormat;   // one %s: the language code
  const char16_t* libraryBaseName;
};

// Flags of InitThreadNLS.
enum : uint32_t {
  NLS_INIT_THREAD_LOCALE = 0x400,  // the calling thread's language, not the descriptor's
  NLS_INIT_IGNORE_PACKAGE_FORMAT = 0x800,
};

// Status bits of InitThreadNLS and RestoreNLSHandle. Any bit above 0x002 is a failed
// initialisation; 0x001 alone is the fallback to English.
enum : uint32_t {
  NLS_STATUS_NO_LIBRARY = 0x001,
  NLS_STATUS_NO_DATA_SYMBOL = 0x002,
  NLS_STATUS_DATA_REFUSED = 0x004,
  NLS_STATUS_NO_ISO_NAME = 0x008,
  NLS_STATUS_PACKAGE_NAME = 0x010,
  NLS_STATUS_BUNDLE_FORMAT = 0x020,
  NLS_STATUS_NO_BLOCK = 0x400,
};

extern "C" {

void InitThreadNLS(const NLSInitOptions* options, uint32_t flags, uint32_t* status);
NLSInternalControlTag* GetCurrentNLSHandle();
// Makes a kept block current again (releasing the current one); the block's address with
// the status bits of its reload in the low bits, 0 for a null block.
uintptr_t RestoreNLSHandle(NLSInternalControlTag* block);
void CleanNLS();
// The module that serves the current language: a handle of the language library, or of
// the program itself for English. Needs a current block.
void* GetResourceModuleHandle();

// At most 6 digits: the code page of the language of a Windows locale id (437 without one).
const char16_t* GetCPName(uint32_t localeId);
const char16_t* GetResourceCPName();
uint32_t GetResourceCP();

void FormatTime(const int64_t* secondsSince1970, char16_t* buffer, int32_t size);
// -1, 0 or 1; a positive ICU error code when no collator can be made.
int32_t Compare(const char16_t* first, const char16_t* second);
int32_t CompareNoCase(const char16_t* first, const char16_t* second);

UResourceBundle* GetUResourceBundle(const char* bundleName);

}  // extern "C"

// The language library's file name for the block into buffer (its size in bytes); 0, or a
// negative value when it cannot be built.
int GetLangLibraryName(NLSInternalControlTag* block, char16_t* buffer, int32_t size);

icu::ResourceBundle* GetResourceBundle(const char* bundleName);

// The catalogue message messageId formatted with arguments and appended to appendTo; the
// identifier itself when the message cannot be had.
icu::UnicodeString& FormatMsg(const char* messageId, const icu::Formattable* arguments,
                              int32_t count, icu::UnicodeString& appendTo, UErrorCode& status);
// The pattern formatted with arguments and appended; the pattern itself when it cannot be.
icu::UnicodeString& Format(const icu::UnicodeString& pattern, const icu::Formattable* arguments,
                           int32_t count, icu::UnicodeString& appendTo, UErrorCode& status);

namespace nls {

void CleanNLS(NLSInternalControlTag* block);

}  // namespace nls
