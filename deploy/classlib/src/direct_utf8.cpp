// Well-formed text between UTF-8 and UTF-16 (see direct_utf8.h).
#include "direct_utf8.h"

#include <string_view>

#include "qfn/utf8.h"

namespace QPL::detail {

bool DirectUtf8ToUnits(const char* text, size_t n, std::u16string& units) {
  size_t plain = 0;
  while (plain < n && static_cast<unsigned char>(text[plain]) < 0x80) ++plain;
  if (plain == n) {
    units.assign(text, text + n);  // ASCII, as most text is: one unit for each byte
    return true;
  }
  std::string_view whole(text, n);
  if (!qfn::IsValidUtf8(whole)) return false;
  units = qfn::Utf8ToUtf16(whole);
  return true;
}

bool DirectUnitsToUtf8(const char16_t* units, size_t n, std::string& text) {
  bool plain = true;
  for (size_t i = 0; i < n; ++i) {
    char16_t unit = units[i];
    if (unit >= 0x80) plain = false;
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    // A high surrogate followed by a low one is a pair; any other surrogate stands alone.
    if (unit > 0xDBFF || i + 1 == n || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
    ++i;
  }
  if (plain) {
    text.assign(units, units + n);
    return true;
  }
  text = qfn::Utf16ToUtf8(std::u16string_view(units, n));
  return true;
}

}  // namespace QPL::detail
