// Whether text is well-formed UTF-8: such text in a UTF-8 locale needs no conversion to
// be compared or handed on as UTF-8.
#pragma once

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace qlctext {

inline constexpr uint32_t kUtf8Codepage = 1208;

// Whether eight bytes are ASCII (and, unless zeros are allowed, none of them zero).
inline bool asciiWord(const uint8_t* bytes, bool withZeros) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  const uint64_t marks = withZeros ? word : word | (word - 0x0101010101010101u);
  return (marks & 0x8080808080808080u) == 0;
}

// Well-formed UTF-8 over length bytes; with withZeros false a zero byte fails it too.
inline bool isWellFormedUtf8(const char* text, int32_t length, bool withZeros) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  // Text of eight bytes or more that is all ASCII, as most is: whole words, the last one
  // reaching back over its neighbour so that no byte is taken alone.
  if (length >= 8) {
    int32_t at = 0;
    while (at + 8 <= length && asciiWord(bytes + at, withZeros)) at += 8;
    if (at + 8 > length && asciiWord(bytes + length - 8, withZeros)) return true;
  }
  int32_t i = 0;
  // Eight bytes at a time while they are ASCII without a zero.
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (((word | (word - 0x0101010101010101u)) & 0x8080808080808080u) != 0) break;
  }
  while (i < length) {
    if (bytes[i] < 0x80) {
      if (bytes[i] == 0 && !withZeros) return false;
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace qlctext
