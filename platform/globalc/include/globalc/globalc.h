// GlobalC: the older internationalisation kit, as a small stand-in built from
// ICU's data. It offers object tables (languages, territories, code pages and
// sort orders with 16-bit ids), locale objects named "ll_TT.codepage@modifier",
// a process-wide global locale, and per-code-page data and routines for
// converting single characters to and from UTF-16.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Object categories.
enum { GC_LANGUAGE = 0, GC_TERRITORY = 1, GC_CODEPAGE = 2, GC_SORT = 3 };

// Return codes.
enum {
  GC_OK = 0,
  GC_NO_LOCALE_DEFINITIONS = 5,  // the locale-definition directory is not usable
  GC_ALREADY_INITIALIZED = 10,
  GC_NOT_INITIALIZED = 11,
  GC_NOT_FOUND = 37,             // no object or entry with that id or name
  GC_BUFFER_TOO_SMALL = 40,
  GC_CODEPAGE_UNAVAILABLE = 1000  // the code page is listed but its data cannot be loaded
};

// Locale categories of GCSetLocale.
enum { GC_LC_COLLATE = 0x2, GC_LC_CTYPE = 0x4 };

// Number entries of a locale.
enum { GC_NUM_LANGUAGE = 1, GC_NUM_TERRITORY = 5, GC_NUM_CODEPAGE = 14 };

// Text entries of a locale (32 bytes are always enough for the names).
enum {
  GC_TEXT_LANGUAGE = 2,
  GC_TEXT_LANGUAGE_DISPLAY = 3,
  GC_TEXT_TERRITORY = 6,
  GC_TEXT_TERRITORY_DISPLAY = 7,
  GC_TEXT_CODEPAGE = 10,
  GC_TEXT_MODIFIER = 12,
  GC_TEXT_CODEPAGE_NAME = 14
};

typedef struct GCTables GCTables;
typedef struct GCLocale GCLocale;

// What a code page's data holds once loaded.
typedef struct GCCodepageData {
  uint8_t maxCharLength;    // 1: single-byte; double-byte mode length when shift-sensitive
  uint8_t shiftSensitive;   // bytes switch between single- and double-byte mode
  uint8_t enterByte;        // switches to double-byte mode
  uint8_t leaveByte;        // switches back to single-byte mode
  uint8_t charLength[256];  // character length by first byte
  uint16_t singleByte[256]; // UTF-16 unit of each one-byte character
  const void* conversion;   // the kit's own conversion tables
} GCCodepageData;

typedef struct GCObject {
  int category;
  uint16_t id;
  const char* name;
  const GCCodepageData* data;  // code pages looked up with their data; else null
} GCObject;

// ---- Start and end ----
// dir: the locale-definition directory, or null for the built-in data only.
int GCInit(const char* dir, void* reserved1, void* reserved2, int flags1, int flags2);
int GCTerm(int flags);

// ---- Object tables ----
GCTables* GCGetObjectTables(void);
// loadFlag 0 also loads a code page's data; 1 needs only id and name.
const GCObject* GCGetObjFromID(GCTables* tables, int category, uint16_t id, int loadFlag,
                               int* rc);
// Names match without regard to case; nameLength counts the bytes of the name.
const GCObject* GCGetObjFromName(GCTables* tables, int category, const char* name,
                                 size_t nameLength, int loadFlag, int* rc);
// The code page's own name when the name is one of its aliases, else null.
const char* GCGetCodepageFromAlias(GCTables* tables, const char* name);

// ---- Code page routines (the code page must have been looked up with its data) ----
// One multi-byte character to its UTF-16 unit; U+FFFD when it has none.
uint16_t GCDecode(const GCObject* codepage, const uint8_t* bytes, int length);
// One UTF-16 unit to the code page's bytes (without shift bytes); the count.
int GCEncode(const GCObject* codepage, uint16_t unit, uint8_t* out, int outSize);
// Bytes taken by the first count characters of the text (shift bytes included),
// at most textLength.
int GCByteLength(const GCObject* codepage, const uint8_t* text, int textLength, int count);

// ---- Locales ----
// name: "ll[_TT][.codepage][@modifier]"; null or empty means the global locale.
int GCSetLocale(const char* name, int categories);
GCLocale* GCGetLocale(const char* name, uint32_t options, int* rc);
void GCReleaseLocale(GCLocale* locale, int flags);
// A POSIX locale name such as "de_DE.ISO-8859-1@euro", "C" or "POSIX".
GCLocale* GCConvertNativeLocale(const char* nativeName, uint32_t options, int* rc);
// Non-zero with the Windows locale id of the locale, or 0.
int GCConvertLocale(GCLocale* locale, uint32_t* windowsLocaleId, uint32_t options);
int GCGetError(GCLocale* locale);
// The global locale's name, copied into the buffer; GC_BUFFER_TOO_SMALL when it does not fit.
int GCGetGlobalLocaleName(char* buffer, size_t size);

int32_t GCGetLocaleNumInfo(GCLocale* locale, int entry, void* argument);
int GCSetLocaleNumInfo(GCLocale* locale, int entry, int32_t value, void* argument);
int GCGetLocaleTextInfo(GCLocale* locale, int entry, char* buffer, int length, void* argument);
int GCGetLocaleTextInfoW(GCLocale* locale, int entry, char16_t* buffer, int length,
                         void* argument);
int GCGetLocaleTextInfoU(GCLocale* locale, int entry, char16_t* buffer, int length,
                         void* argument);
int GCGetLocaleTextInfoEx(GCLocale* locale, int entry, char* buffer, int length, void* argument,
                          uint32_t flags);
int GCSetLocaleTextInfo(GCLocale* locale, int entry, const char* text, int length,
                        void* argument);
int GCSetLocaleTextInfoW(GCLocale* locale, int entry, const char16_t* text, int length,
                         void* argument);
int GCSetLocaleTextInfoU(GCLocale* locale, int entry, const char16_t* text, int length,
                         void* argument);
int GCSetLocaleTextInfoEx(GCLocale* locale, int entry, const char* text, int length,
                          void* argument, uint32_t flags);

#ifdef __cplusplus
}
#endif
