/*
 * Treats text as a row of 6-bit digits and does number conversion, set operations and bit
 * numbering on it. Two tables computed at compile time give a character's value and a value's
 * lowest set bit, and the other functions build on them. Lengths come from the caller, and no
 * terminating null is written or looked for.
 */
#include "qbscore/bit6.h"

#include <array>

namespace {

constexpr std::array<int8_t, 256> make_values() {
  std::array<int8_t, 256> table{};
  // Every slot starts at -1 so that a character outside the alphabet differs from the digit "0",
  // whose value is 0.
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBit6Alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

// Position (1 to 6) of the lowest set bit of a value; 0 for value 0.
constexpr std::array<uint8_t, 64> make_lowest() {
  std::array<uint8_t, 64> table{};
  for (int v = 1; v < 64; ++v) {
    int bit = 1;
    while (!(v & (1 << (bit - 1)))) ++bit;
    table[v] = static_cast<uint8_t>(bit);
  }
  return table;
}

constexpr auto kValues = make_values();
constexpr auto kLowest = make_lowest();

}  // namespace

int BIT6_Value(char c) { return kValues[static_cast<unsigned char>(c)]; }

char BIT6_Char(unsigned value) { return kBit6Alphabet[value & 63]; }

uint32_t BIT6_ToU32(const char* text, uint32_t length) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < length && i < 6; ++i) {
    int v = BIT6_Value(text[i]);
    // Decoding ends at the first invalid character and keeps the value so far.
    if (v < 0) break;
    value = (value << 6) | static_cast<uint32_t>(v);
  }
  return value;
}

void BIT6_FromU32(uint32_t value, char* out, uint32_t length) {
  for (uint32_t i = length; i > 0; --i) {
    out[i - 1] = BIT6_Char(value & 63);
    value >>= 6;
  }
}

uint32_t BIT6_Union(char* target, const char* source, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    int a = BIT6_Value(target[i]);
    int b = BIT6_Value(source[i]);
    // If either character is invalid, the target keeps what it had at that position.
    if (a >= 0 && b >= 0) target[i] = BIT6_Char(static_cast<unsigned>(a | b));
  }
  return length;
}

int BIT6_IsSubset(const char* set, const char* candidate, uint32_t length) {
  bool any = false;
  for (uint32_t i = 0; i < length; ++i) {
    int s = BIT6_Value(set[i]);
    int c = BIT6_Value(candidate[i]);
    if (s < 0 || c < 0) return 0;
    if ((s & c) != c) return 0;
    // Tracks whether the candidate has any bit at all; an empty one is reported as no subset.
    if (c) any = true;
  }
  return any ? 1 : 0;
}

int BIT6_HasIntersection(const char* first, const char* second, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    int a = BIT6_Value(first[i]);
    int b = BIT6_Value(second[i]);
    if (a > 0 && b > 0 && (a & b)) return 1;
  }
  return 0;
}

uint32_t BIT6_ToBitNumber(const char* text, uint32_t length) {
  for (uint32_t i = length; i > 0; --i) {
    int v = BIT6_Value(text[i - 1]);
    // Bit 1 is the lowest bit of the last character. "W0" has its bit in the second character from
    // the right: 6 * 1 + 6 = 12.
    if (v > 0) return 6 * (length - i) + kLowest[v];
  }
  return 0;
}

void BIT6_FromBitNumber(uint32_t bit, char* out, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) out[i] = '0';
  // Bit 0 or a bit beyond the text leaves all zeros.
  if (bit == 0 || (bit - 1) / 6 >= length) return;
  out[length - 1 - (bit - 1) / 6] = BIT6_Char(1u << ((bit - 1) % 6));
}
