// National-language support over ICU: locale objects, code-page translation,
// collation, search, case mapping, Unicode streams and resource bundles.
//
// Every call that can fail writes 0 to its status first; a failure is either
// an ICU status passed through unchanged (positive failure, negative warning)
// or one of the NLS2_* values below. "Wide" text is UTF-16 in char16_t.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ICU handles, declared here so that callers need not include ICU headers.
struct UFILE;
struct UResourceBundle;
typedef struct UFILE NLS2_Stream;
typedef struct UResourceBundle NLS2_UResourceBundle;

// Status values of the layer, just above ICU's standard failure codes.
enum {
  NLS2_NO_MEMORY = 32,
  NLS2_INVALID_OPTION = 36,
  NLS2_INVALID_PARAMETER = 37,
  NLS2_INVALID_LOCALE = 38,
  NLS2_LANGUAGE_NOT_FOUND = 39
};

// ICU statuses that callers test for by value.
enum {
  NLS2_BUFFER_OVERFLOW = 15,       // destination too small
  NLS2_STRING_NOT_TERMINATED = -124  // output filled the destination exactly
};

// Locale attributes.
enum { NLS2_LANGUAGE_ID = 1, NLS2_CODEPAGE_ID = 9 };

// Locale options.
enum {
  NLS2_THREAD_LOCALE = 0x1,
  NLS2_LOCALE_DEFAULT = 0x4
};

// Code pages that callers use by name.
enum {
  NLS2_CP932 = 932,
  NLS2_CP943 = 943,
  NLS2_UTF_8 = 1208,
  NLS2_UTF_16BE = 57358,
  NLS2_UTF_16LE = 57359
};

// Options of NLS2_TranslateString.
enum {
  NLS2_NULL_TERMINATE = 0x8,
  NLS2_STRING_FILL = 0x100,
  NLS2_STRING_TRAILING = 0x200,
  NLS2_STRIP_TRAILING = 0x4000
};

// Options of NLS2_Strcoll and NLS2_Findstr.
enum {
  IGNORECASE = 0x40,
  CHARBASED = 0x80,
  SORT_IGNORETRAILING = 0x20000
};

// Options of NLS2_MapString (the whole word is compared).
enum {
  NLS2_MAP_FOLDCASE = 0x10,
  NLS2_MAP_UPPER = 0x400,
  NLS2_MAP_LOWER = 0x800
};

enum { NLS2_LOCALE_NAME_SIZE = 136 };

// A locale object. Callers read the first three fields directly.
typedef struct NLS2_Locale {
  uint32_t languageId;  // country number << 16 | language number
  uint32_t codepage;    // CCSID or one of the layer's Unicode code page ids
  char ICU_Locale[NLS2_LOCALE_NAME_SIZE];
  struct NLS2_Locale* pNext;  // owned by the layer's locale list
} NLS2_Locale;

// ---- Locale objects ----
int32_t NLS2_Init(void);
NLS2_Locale* NLS2_GetLocale(uint32_t languageId, uint32_t codepage, uint32_t options,
                            int32_t* status);
NLS2_Locale* NLS2_GetThreadLocale(void);
NLS2_Locale* NLS2_ConvertNativeLocale(const void* nativeLocale, uint32_t options,
                                      int32_t* status);
int32_t NLS2_ReleaseLocale(NLS2_Locale* locale);
uint32_t NLS2_GetLocaleNumInfo(NLS2_Locale* locale, int32_t attribute, int32_t* status);
int32_t NLS2_SetLocaleNumInfo(NLS2_Locale* locale, int32_t attribute, uint32_t value,
                              uint32_t options);
uint32_t NLS2_GetLocaleCodepageId(NLS2_Locale* locale, int32_t* status);
int32_t NLS2_SetLocaleFromNative(const char* posixName, uint32_t options);
int32_t NLS2_GetLanguageName(uint32_t languageId, char* buffer, int32_t bufferLength);
int32_t NLS2_GetShortPosixName(uint32_t languageId, char* buffer, int32_t bufferLength);
uint32_t NLS2_LanguageIDFromShortPosixName(const char* shortPosixName, int32_t* status);

// ---- Code-page translation ----
int32_t NLS2_TranslateString(uint32_t destCodepage, char* dest, int32_t destLength,
                             uint32_t sourceCodepage, const char* source,
                             int32_t sourceLength, int32_t* sourceConsumed,
                             uint32_t options, int32_t* status);
uint32_t NLS2_GetCodepageId(const char* converterName, int32_t* status);
int32_t NLS2_GetCodepageName(uint32_t codepage, char* buffer, int32_t bufferLength);
int32_t NLS2_ConversionRatio(NLS2_Locale* destLocale, NLS2_Locale* sourceLocale,
                             int32_t* status);
int32_t NLS2_toUTF8(NLS2_Locale* locale, const char* source, int32_t sourceLength,
                    char* target, int32_t targetLength, int32_t* status);
int32_t NLS2_fromUTF8(NLS2_Locale* locale, char* target, int32_t targetLength,
                      const char* source, int32_t sourceLength, int32_t* status);
int32_t NLS2_toUTF16(NLS2_Locale* locale, const char* source, int32_t sourceLength,
                     char16_t* target, int32_t targetCapacity, int32_t* status);
int32_t NLS2_fromUTF16(NLS2_Locale* locale, const char16_t* source, int32_t targetCapacity,
                       char* target, int32_t sourceLength, int32_t* status);
int32_t NLS2_StringToUnicode(NLS2_Locale* locale, char* dest, int32_t destLength,
                             const char* source, int32_t sourceLength, int32_t* status);
int32_t NLS2_UnicodeToString(NLS2_Locale* locale, char* dest, int32_t destLength,
                             const char* source, int32_t sourceLength, int32_t* status);

// ---- Collation, search, case mapping ----
// Lengths are bytes of the locale's code page, -1 for a zero-terminated string.
int32_t NLS2_Strcoll(NLS2_Locale* locale, const char* string1, int32_t length1,
                     const char* string2, int32_t length2, uint32_t options,
                     int32_t* status);
int32_t NLS2_Findstr(NLS2_Locale* locale, const char* string1, int32_t length1,
                     const char* string2, int32_t length2, uint32_t options);
int32_t NLS2_MapString(NLS2_Locale* locale, char* dest, int32_t destLength,
                       const char* source, int32_t sourceLength, uint32_t options);
int32_t NLS2_ByteLength(NLS2_Locale* locale, const char* position, int32_t* status);
// Parses a number in the C locale's form. *end is the first byte after the
// number, or text itself when the text does not start with a number.
double NLS2_StringToDouble(NLS2_Locale* locale, const char* text, int32_t length,
                           const char** end, uint32_t flags);

// ---- Streams and resource bundles ----
NLS2_Stream* NLS2_OpenStream(NLS2_Locale* locale, const char* fileName,
                             const char* permissions, const char* encoding);
int32_t NLS2_CloseStream(NLS2_Locale* locale, NLS2_Stream* stream);
int32_t NLS2_WriteString(NLS2_Locale* locale, const char16_t* text, int32_t length,
                         NLS2_Stream* stream);
int32_t NLS2_Fputs(NLS2_Locale* locale, const char16_t* text, NLS2_Stream* stream);
char16_t* NLS2_Fgets(NLS2_Locale* locale, NLS2_Stream* stream, char16_t* buffer,
                     int32_t bufferLength);
int32_t NLS2_ReadString(NLS2_Locale* locale, NLS2_Stream* stream, char16_t* buffer,
                        int32_t count);
void NLS2_Fflush(NLS2_Stream* stream);
void NLS2_Frewind(NLS2_Stream* stream);
const char* NLS2_detectUnicodeSignature(const char* bytes, int32_t byteCount,
                                        int32_t* signatureLength, int32_t* status);
NLS2_UResourceBundle* NLS2_ResourceOpen(const char* packageName, NLS2_Locale* locale,
                                        int32_t* status);
void NLS2_ResourceClose(NLS2_UResourceBundle* bundle);
const char16_t* NLS2_GetStringByKey(NLS2_UResourceBundle* bundle, const char* key,
                                    int32_t* length, int32_t* status);

#ifdef __cplusplus
}
#endif
