// The WMI value conversions: a property's VARIANT to a 32- or 64-bit integer, a double,
// narrow (UTF-8) or wide (UTF-16) text, and CIM date-times to the 16-character time
// stamp. The VARIANT is neither changed nor cleared; the attribute name serves only the
// trace of an unsupported value, which gives 0 or no text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wbem/com.h"

namespace gnxhost {

int32_t convertVariantToInt(const qwbem::VARIANT& value, const char* name);
int64_t convertVariantToInt64(const qwbem::VARIANT& value, const char* name);
// The same rules as convertVariantToInt64 (signed sources sign-extended); the caller reads
// the bits as unsigned.
uint64_t convertVariantToUint64(const qwbem::VARIANT& value, const char* name);
// A BSTR is read as a decimal number with its sign and fraction.
double convertVariantToDouble(const qwbem::VARIANT& value, const char* name);
// VT_NULL gives five spaces; VT_UI8 all 64 bits in decimal.
std::optional<std::string> convertVariantToString(const qwbem::VARIANT& value, const char* name);
std::optional<std::u16string> convertVariantToUnicodeString(const qwbem::VARIANT& value,
                                                            const char* name);

// yyyymmddHHMMSS.mmmmmmsUUU to CYYMMDDHHMMSSmmm: the year less 1900 in three digits, the
// next ten characters, "000". A text shorter than fourteen characters gives "".
std::string cimDateTimeToTimestamp(std::string_view text);

}  // namespace gnxhost
