/*
 * Translates between the numbered static symbols and their 32-character bit strings through a
 * table built on first use. A lookup computes one candidate row from the digits or from the first
 * set bit, then compares the whole text with that row, so no search is needed. Unlike BIT6 bit
 * numbers, rows count bits from the left, highest bit first.
 */
#include "qbscore/sdmap.h"

#include "qbscore/bit6.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kPrefix[] = "Helmora.STATIC";  // after the first character

// Offset (1 to 6) of a value's highest set bit counted from the value 32.
constexpr std::array<uint8_t, 64> make_highest() {
  std::array<uint8_t, 64> table{};
  for (int v = 1; v < 64; ++v) {
    int offset = 1;
    while (!(v & (32 >> (offset - 1)))) ++offset;
    table[v] = static_cast<uint8_t>(offset);
  }
  return table;
}
constexpr auto kHighest = make_highest();

// The rows point into the arrays of the same object, so a copied Map would still refer to the
// original.
struct Map {
  char symbols[kSdmapRows][kSdmapSymbolLength + 1];
  char affinities[kSdmapRows][33];
  sdmap_row_t rows[kSdmapRows];

  Map() {
    for (uint32_t n = 0; n < kSdmapRows; ++n) {
      std::snprintf(symbols[n], sizeof symbols[n], "%c%s%03u", n == 0 ? '&' : '%', kPrefix, n);
      char* bits = affinities[n];
      std::memset(bits, n == 0 ? '#' : '0', 32);
      bits[32] = '\0';
      // Row 8, for example, sets the second character to 32 >> 1 = 16, which is "G".
      if (n > 0) bits[(n - 1) / 6] = BIT6_Char(32u >> ((n - 1) % 6));
      rows[n] = {n, symbols[n], bits};
    }
    // Row 13 carries a wider bit set than its single bit; the built-in
    // affinity table uses the same string.
    std::memcpy(affinities[13], "00f2", 4);
  }
};

const Map& map() {
  static const Map instance;
  return instance;
}

}  // namespace

int sdmap_get_index_from_dynamic(const char* symbol, uint32_t length) {
  if (!symbol || length != kSdmapSymbolLength) return -1;
  int number = 0;
  for (uint32_t i = kSdmapSymbolLength - 3; i < kSdmapSymbolLength; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(symbol[i]))) return -1;
    number = number * 10 + (symbol[i] - '0');
  }
  // The range check has to come before the number is used as a row index.
  if (number > 192) return -1;
  // Comparing the full symbol also settles the first character, "&" for row 0 and "%" for the
  // rest.
  if (std::memcmp(symbol, map().rows[number].symbol, kSdmapSymbolLength) != 0) return -1;
  return number;
}

int sdmap_get_index_from_static(const char* bits, uint32_t length) {
  if (!bits || length < 32) return -1;
  int position = -1;
  for (int i = 0; i < 32; ++i) {
    if (bits[i] != '0') {
      position = i;
      break;
    }
  }
  if (position < 0) return -1;
  int value = BIT6_Value(bits[position]);
  if (value <= 0) return -1;
  // The result stays within 1 to 192, as position is at most 31 and the offset at most 6. For row
  // 13, "f" (101001) at position 2 gives 12 + 1 = 13.
  int candidate = 6 * position + kHighest[value];
  // The all-"#" string of row 0 also computes to 1, so row 0 is tried first.
  if (candidate == 1 && std::memcmp(bits, map().rows[0].affinity, 32) == 0) return 0;
  if (std::memcmp(bits, map().rows[candidate].affinity, 32) == 0) return candidate;
  return -1;
}

int sdmap_get_index(const char* text, uint32_t length) {
  if (!text || length == 0) return -1;
  if (text[0] == '%' || text[0] == '&') return sdmap_get_index_from_dynamic(text, length);
  return sdmap_get_index_from_static(text, length);
}

const sdmap_row_t* sdmap_get(const char* text, uint32_t length) {
  return sdmap_get_by_index(sdmap_get_index(text, length));
}

const sdmap_row_t* sdmap_get_by_index(int index) {
  if (index < 0 || index >= static_cast<int>(kSdmapRows)) return nullptr;
  return &map().rows[index];
}

uint32_t sdmap_copy_symbol(char* out, const char* text, uint32_t maximum) {
  uint32_t n = 0;
  while (n < maximum && text[n] && !std::isspace(static_cast<unsigned char>(text[n]))) {
    out[n] = text[n];
    ++n;
  }
  // A symbol that fills the buffer gets no terminating null; the caller must use the returned
  // length.
  if (n < maximum) out[n] = '\0';
  return n;
}
