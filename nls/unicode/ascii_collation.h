// Collation of ASCII text by a table of weights taken from the collator itself.
//
// A collator that gives every ASCII character at most one weight of each level, the
// same secondary weight to all of them and no contraction, expansion or prefix rule of
// ASCII characters only orders ASCII text as this table does: first the sequence of
// primary weights, then the sequence of tertiary weights, characters without weights
// left out. The table is built from the collator's own sort keys of single characters,
// so it follows the ICU data in use; a collator that cannot be described so has none.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "utf8_check.h"

struct UCollator;

namespace qlctext {

struct AsciiWeights {
  uint8_t primary[128] = {};   // rank of the primary weight; 0: no weight at all
  uint8_t tertiary[128] = {};  // rank of the tertiary weight
};

// The table for the collator (opened and set up as it will be used), or null.
std::unique_ptr<const AsciiWeights> asciiWeightsOf(const UCollator* collator);

// Whether the bytes are all ASCII without a zero byte.
inline bool isAsciiWithoutZeros(const char* text, int32_t length) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  int32_t i = 0;
  for (; i + 8 <= length; i += 8) {
    if (!asciiWord(bytes + i, false)) return false;
  }
  for (; i < length; ++i) {
    if (bytes[i] == 0 || bytes[i] >= 0x80) return false;
  }
  return true;
}

// The order (-1, 0, 1) of two ASCII texts by the table.
inline int32_t compareAscii(const AsciiWeights& weights, const char* text1, int32_t length1,
                            const char* text2, int32_t length2) {
  const auto* a = reinterpret_cast<const uint8_t*>(text1);
  const auto* b = reinterpret_cast<const uint8_t*>(text2);
  // Every character has weights of its own, so an equal start weighs the same in both.
  int32_t i = 0;
  const int32_t shorter = length1 < length2 ? length1 : length2;
  for (; i + 8 <= shorter; i += 8) {
    uint64_t word1, word2;
    std::memcpy(&word1, a + i, sizeof word1);
    std::memcpy(&word2, b + i, sizeof word2);
    if (word1 != word2) break;
  }
  while (i < shorter && a[i] == b[i]) ++i;
  int32_t j = i;
  int32_t tertiaryOrder = 0;  // of the first pair of characters whose tertiary weights differ
  for (;;) {
    while (i < length1 && weights.primary[a[i]] == 0) ++i;
    while (j < length2 && weights.primary[b[j]] == 0) ++j;
    if (i == length1 || j == length2) {
      if (i < length1) return 1;
      if (j < length2) return -1;
      return tertiaryOrder;
    }
    const uint8_t p1 = weights.primary[a[i]], p2 = weights.primary[b[j]];
    if (p1 != p2) return p1 < p2 ? -1 : 1;
    if (tertiaryOrder == 0) {
      const uint8_t t1 = weights.tertiary[a[i]], t2 = weights.tertiary[b[j]];
      if (t1 != t2) tertiaryOrder = t1 < t2 ? -1 : 1;
    }
    ++i;
    ++j;
  }
}

}  // namespace qlctext
