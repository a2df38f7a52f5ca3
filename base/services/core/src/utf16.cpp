#include "utf16.h"

#include <cstdint>
#include <cstring>

namespace qbs {

std::string utf16_to_local(const char16_t* text, std::size_t bytes, std::size_t limit) {
  std::string out;
  if (!text) return out;
  const auto* raw = reinterpret_cast<const unsigned char*>(text);
  std::size_t units = bytes / 2;
  auto unit = [raw](std::size_t i) { return static_cast<uint32_t>(raw[2 * i] | (raw[2 * i + 1] << 8)); };
  for (std::size_t i = 0; i < units; ++i) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    char encoded[4];
    std::size_t n;
    if (c < 0x80) {
      encoded[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      encoded[0] = static_cast<char>(0xC0 | (c >> 6));
      encoded[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c < 0x10000) {
      encoded[0] = static_cast<char>(0xE0 | (c >> 12));
      encoded[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      encoded[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    } else {
      encoded[0] = static_cast<char>(0xF0 | (c >> 18));
      encoded[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      encoded[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      encoded[3] = static_cast<char>(0x80 | (c & 0x3F));
      n = 4;
    }
    if (out.size() + n > limit) break;
    out.append(encoded, n);
  }
  return out;
}

}  // namespace qbs
