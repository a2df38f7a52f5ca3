// Calls shared between the parts of the library; not exported to callers.
#pragma once

#include <cstdint>

#include "qlctext/nls2.h"

struct UConverter;

extern "C" {
// A new default object placed on the list, or null with a status.
NLS2_Locale* NLS2_allocateLocale(int32_t* status);
// Fills an object from the process default locale and code page.
int32_t NLS2_initLocaleObject(NLS2_Locale* locale);
// 0 when the pointer is an object on the list, else NLS2_INVALID_LOCALE.
int32_t NLS2_ValidateLocale(const NLS2_Locale* locale);
// Opens the converter for a code page id; *twoZero tells whether the id is
// one of the table's two-zero-byte Unicode pages.
UConverter* NLS2_MapCodepageIdToName(uint32_t codepage, int32_t* twoZero, int32_t* status);
// Id of a Windows converter name without a CCSID, or 0 with status 37.
uint32_t NLS2_MapWindowsNameToCCSID(const char* name, int32_t* status);
// UTF-16 length of a zero-terminated string in the locale's code page.
int32_t NLS2_Strlen(NLS2_Locale* locale, const char* string, int32_t unused, int32_t* status);
}

namespace qlctext {

// Id of the process default code page (ICU's default converter name).
uint32_t defaultCodepageId(int32_t* status);

}  // namespace qlctext
