#include "utf16.h"

#include <cstdint>
#include <cstring>

#include "qfn/bytes.h"
#include "qfn/utf8.h"

namespace qbs {

std::string utf16_to_local(const char16_t* text, std::size_t bytes, std::size_t limit) {
  if (!text) return std::string();
  // The units are little-endian, whatever the host's order.
  const auto* raw = reinterpret_cast<const uint8_t*>(text);
  std::u16string units(bytes / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = qfn::LoadLE16(raw + 2 * i);
  return qfn::Utf16ToUtf8(units, limit);
}

}  // namespace qbs
