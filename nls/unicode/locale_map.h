// The built-in table of locales: language ids, code pages and names.
#pragma once

#include <cstdint>

namespace qlctext {

inline constexpr uint32_t kNoLanguage = 255;  // marks the end of the table

struct LocaleMapEntry {
  uint32_t languageId;
  uint32_t codepage;        // ASCII-family CCSID
  uint32_t secondCodepage;  // EBCDIC CCSID in most rows
  char icuName[132];
  char shortPosixName[132];
};

// The rows in lookup order, ending with the terminator row.
const LocaleMapEntry* localeMap();

// First row whose ICU name occurs anywhere inside name (case-sensitive), or null.
const LocaleMapEntry* findRowInsideName(const char* name);

// First row whose short POSIX name equals name, or null.
const LocaleMapEntry* findRowByShortPosixName(const char* name);

}  // namespace qlctext

extern "C" {
// First row with that language id, or null.
const qlctext::LocaleMapEntry* NLS2_GetLocaleMapEntry(uint32_t languageId);
}
