// The older national-language interface over the GlobalC kit: locales built
// from numeric language, territory and code-page ids, id and name lookups,
// process, thread and Windows thread locales, and one-call translation
// between code pages.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct GCLocale;  // GlobalC's locale object; release with GCReleaseLocale

// Return codes of the layer (GlobalC's own codes pass through unchanged).
enum {
  NLS1_OK = 0,
  NLS1_INVALID_OPTION = 2,
  NLS1_NOT_INITIALIZED = 1,       // NLS1_GetLocale
  NLS1_SET_NOT_INITIALIZED = 11,  // the set calls
  NLS1_INVALID_CODEPAGE = 30,
  NLS1_INVALID_LANGUAGE = 31,
  NLS1_NATIVE_LOCALE_FAILED = 32,
  NLS1_INVALID_TERRITORY = 34,
  NLS1_NOT_FOUND = 37,
  NLS1_TRUNCATED = 40
};

// Option word of the locale calls.
enum : uint32_t {
  NLS1_PROCESS_LOCALE = 0x80000000u,
  NLS1_THREAD_LOCALE = 0x40000000u
};

// Option word of NLS1_TranslateString.
enum : uint32_t {
  NLS1_BLANK_TOLERANT = 0x800000u,
  NLS1_BLANK_FILL = 0x400000u,
  NLS1_CHARACTER_COUNT = 0x4000u,
  NLS1_TERMINATE = 0x8u
};

enum { NLS1_UNICODE = 1200 };                // UTF-16 in the machine's byte order
enum { NLS1_NUM_CODEPAGE = 14 };             // number entry of the locale's code page

void NLS1_PrivateFunction_GetProcessLocale(void);
struct GCLocale* NLS1_PrivateFunction_GetThreadLocale(void);

// localeId = territory id * 65536 + language id.
struct GCLocale* NLS1_GetLocale(uint32_t localeId, uint32_t codepageId, uint32_t options,
                                int* rc);
int NLS1_SetLocale(uint32_t localeId, uint32_t codepageId, uint32_t options);
int NLS1_SetLocaleFromNative(const char* nativeName, uint32_t options);
struct GCLocale* NLS1_ConvertNativeLocale(const char* nativeName, uint32_t options, int* rc);
int NLS1_SetNativeLocale(uint32_t localeId, uint32_t codepageId, uint32_t unused,
                         uint32_t options);
int NLS1_SetNativeFromLocale(struct GCLocale* locale, uint32_t unused, uint32_t options);

int32_t NLS1_GetLocaleNumInfo(struct GCLocale* locale, int entry, void* argument);
int NLS1_SetLocaleNumInfo(struct GCLocale* locale, int entry, int32_t value, void* argument);
int NLS1_GetLocaleTextInfo(struct GCLocale* locale, int entry, char* buffer, int length,
                           void* argument);
int NLS1_GetLocaleTextInfoW(struct GCLocale* locale, int entry, char16_t* buffer, int length,
                            void* argument);
int NLS1_GetLocaleTextInfoU(struct GCLocale* locale, int entry, char16_t* buffer, int length,
                            void* argument);
int NLS1_GetLocaleTextInfoEx(struct GCLocale* locale, int entry, char* buffer, int length,
                             void* argument, uint32_t flags);
int NLS1_SetLocaleTextInfo(struct GCLocale* locale, int entry, const char* text, int length,
                           void* argument);
int NLS1_SetLocaleTextInfoW(struct GCLocale* locale, int entry, const char16_t* text,
                            int length, void* argument);
int NLS1_SetLocaleTextInfoU(struct GCLocale* locale, int entry, const char16_t* text,
                            int length, void* argument);
int NLS1_SetLocaleTextInfoEx(struct GCLocale* locale, int entry, const char* text, int length,
                             void* argument, uint32_t flags);

uint16_t NLS1_GetLanguageId(const char* name, int* rc);
uint16_t NLS1_GetTerritoryId(const char* name, int* rc);
uint16_t NLS1_GetCodepageId(const char* name, int* rc);
uint16_t NLS1_GetSortId(const char* name, int* rc);
int NLS1_GetLanguageName(uint32_t id, char* buffer, int length);
int NLS1_GetTerritoryName(uint32_t id, char* buffer, int length);
int NLS1_GetCodepageName(uint32_t id, char* buffer, int length);
int NLS1_GetSortName(uint32_t id, char* buffer, int length);

// Returns the output length (bytes, or characters in character-count mode),
// or -1; *count gets the source bytes consumed (characters written in
// character-count mode).
int32_t NLS1_TranslateString(uint32_t targetCodepage, char* target, int32_t targetSize,
                             uint32_t sourceCodepage, const char* source, int32_t sourceLength,
                             int32_t* count, uint32_t options, int* rc);

#ifdef __cplusplus
}
#endif
