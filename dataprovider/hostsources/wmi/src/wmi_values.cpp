#include "gnxhost_wmi/wmi_values.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "gnxhost_runtime/trace.h"
#include "qfn/utf8.h"

namespace gnxhost {

using namespace qwbem;

namespace {

void traceUnsupported(const VARIANT& value, const char* name) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kError, "Unsupported VARIANT type for attribute %s: %04x\n", name ? name : "",
            value.vt);
}

bool Blank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The runtime library's decimal conversion of wide text: blanks, a sign, the digits up to
// the first other character; out of range gives the nearer end.
template <class Integer>
Integer wideToInteger(const char16_t* text) {
  if (!text) return 0;
  while (Blank(*text)) ++text;
  bool negative = *text == u'-';
  if (*text == u'-' || *text == u'+') ++text;
  // Accumulated as a negative number, whose range reaches the minimum.
  Integer value = 0;
  bool saturated = false;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    Integer digit = static_cast<Integer>(*text - u'0');
    if (value < (std::numeric_limits<Integer>::min() + digit) / 10) {
      saturated = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (saturated)
    return negative ? std::numeric_limits<Integer>::min() : std::numeric_limits<Integer>::max();
  if (negative) return value;
  return value == std::numeric_limits<Integer>::min() ? std::numeric_limits<Integer>::max()
                                                      : -value;
}

// Blanks, then the longest decimal number (sign, digits, fraction, exponent); 0 when there
// is none or it is out of range.
double wideToDouble(const char16_t* text) {
  if (!text) return 0.0;
  while (Blank(*text)) ++text;
  std::string number;
  auto digits = [&] {
    size_t before = number.size();
    for (; *text >= u'0' && *text <= u'9' && number.size() < 400; ++text)
      number.push_back(static_cast<char>(*text));
    return number.size() - before;
  };
  if (*text == u'-') number.push_back('-');
  if (*text == u'-' || *text == u'+') ++text;
  size_t whole = digits();
  size_t fraction = 0;
  if (*text == u'.') {
    number.push_back('.');
    ++text;
    fraction = digits();
  }
  if (whole + fraction == 0) return 0.0;
  if (*text == u'e' || *text == u'E') {
    const char16_t* mark = text;
    std::string kept = number;
    number.push_back('e');
    ++text;
    if (*text == u'-' || *text == u'+') number.push_back(static_cast<char>(*text++));
    if (digits() == 0) {
      number = kept;  // "1e" is the number 1 followed by other text
      text = mark;
    }
  }
  double value = 0.0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || !std::isfinite(value)) return 0.0;
  return value;
}

bool unsupportedBits(const VARIANT& value) { return (value.vt & ~VT_TYPEMASK) != 0; }

// The value of an integer type, sign- or zero-extended to 64 bits as its type says
// (VT_UI8 as its bits); nothing for other types.
std::optional<int64_t> integerValue(const VARIANT& value) {
  if (unsupportedBits(value)) return std::nullopt;
  switch (value.vt) {
    case VT_I1:
      return value.cVal;
    case VT_I2:
      return value.iVal;
    case VT_I4:
      return value.lVal;
    case VT_INT:
      return value.intVal;
    case VT_UI1:
      return value.bVal;
    case VT_UI2:
      return value.uiVal;
    case VT_UI4:
      return value.ulVal;
    case VT_UINT:
      return value.uintVal;
    case VT_I8:
      return value.llVal;
    case VT_UI8:
      return static_cast<int64_t>(value.ullVal);
    default:
      return std::nullopt;
  }
}

}  // namespace

int32_t convertVariantToInt(const VARIANT& value, const char* name) {
  if (value.vt == VT_NULL) return 0;
  if (value.vt == VT_BOOL) return value.boolVal;
  if (value.vt == VT_BSTR) return wideToInteger<int32_t>(value.bstrVal);
  if (auto number = integerValue(value)) return static_cast<int32_t>(*number);  // the low 32 bits
  traceUnsupported(value, name);
  return 0;
}

int64_t convertVariantToInt64(const VARIANT& value, const char* name) {
  if (value.vt == VT_NULL) return 0;
  if (value.vt == VT_BSTR) return wideToInteger<int64_t>(value.bstrVal);
  if (auto number = integerValue(value)) return *number;
  traceUnsupported(value, name);
  return 0;
}

uint64_t convertVariantToUint64(const VARIANT& value, const char* name) {
  return static_cast<uint64_t>(convertVariantToInt64(value, name));
}

double convertVariantToDouble(const VARIANT& value, const char* name) {
  switch (value.vt) {
    case VT_NULL:
      return 0.0;
    case VT_R4:
      return value.fltVal;
    case VT_R8:
      return value.dblVal;
    case VT_UI8:
      return static_cast<double>(value.ullVal);
    case VT_BSTR:
      return wideToDouble(value.bstrVal);
    default:
      break;
  }
  if (auto number = integerValue(value)) return static_cast<double>(*number);
  traceUnsupported(value, name);
  return 0.0;
}

std::optional<std::string> convertVariantToString(const VARIANT& value, const char* name) {
  switch (value.vt) {
    case VT_NULL:
      return std::string(5, ' ');
    case VT_BSTR:
      return value.bstrVal ? qfn::Utf16ToUtf8(std::u16string_view(value.bstrVal)) : std::string();
    case VT_UI8:
      return std::to_string(value.ullVal);  // all 64 bits
    case VT_I8:
    case VT_INT:
      break;  // no text form
    default:
      if (auto number = integerValue(value)) return std::to_string(*number);
  }
  traceUnsupported(value, name);
  return std::nullopt;
}

std::optional<std::u16string> convertVariantToUnicodeString(const VARIANT& value,
                                                            const char* name) {
  if (value.vt == VT_NULL) return std::u16string(5, u' ');
  if (value.vt == VT_BSTR) return value.bstrVal ? std::u16string(value.bstrVal) : std::u16string();
  traceUnsupported(value, name);
  return std::nullopt;
}

std::string cimDateTimeToTimestamp(std::string_view text) {
  if (text.size() < 14) return std::string();
  int year = 0;
  for (size_t i = 0; i < 4 && text[i] >= '0' && text[i] <= '9'; ++i)
    year = year * 10 + (text[i] - '0');
  char century[16];
  std::snprintf(century, sizeof century, "%03d", year - 1900);
  return std::string(century) + std::string(text.substr(4, 10)) + "000";
}

}  // namespace gnxhost
