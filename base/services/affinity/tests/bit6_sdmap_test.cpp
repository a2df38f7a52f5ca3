#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qbscore/bit6.h"
#include "qbscore/sdmap.h"

namespace {

std::string zeros(std::size_t n) { return std::string(n, '0'); }

TEST(QbsBit6Numbers, EncodeAndDecodeOverTwoCharacters) {
  const struct { uint32_t value; const char* text; uint32_t decoded; } cases[] = {
      {1, "01", 1}, {31, "0V", 31}, {4095, "##", 4095}, {4096, "00", 0},
  };
  for (const auto& c : cases) {
    char out[3] = "xx";
    BIT6_FromU32(c.value, out, 2);
    EXPECT_STREQ(out, c.text) << c.value;
    EXPECT_EQ(BIT6_ToU32(c.text, 2), c.decoded) << c.text;
  }
  EXPECT_EQ(BIT6_ToU32("1 ", 2), 1u);       // stops at the invalid character
  EXPECT_EQ(BIT6_ToU32("#######", 7), 0xFFFFFFFFu);  // six characters, low 32 bits kept
  EXPECT_EQ(BIT6_ToU32("", 0), 0u);
}

TEST(QbsBit6BitNumbers, LowestBitAndSingleBitRendering) {
  const struct { const char* text; uint32_t bit; } decode[] = {
      {"01", 1}, {"##", 1}, {"#u", 4}, {"0W", 6}, {"W0", 12}, {"g0", 8}, {"00", 0}, {"  ", 0},
  };
  for (const auto& c : decode) EXPECT_EQ(BIT6_ToBitNumber(c.text, 2), c.bit) << c.text;
  EXPECT_EQ(BIT6_ToBitNumber("W0", 0), 0u);

  const struct { uint32_t bit; const char* text; } encode[] = {
      {1, "01"}, {4, "08"}, {6, "0W"}, {8, "20"}, {12, "W0"}, {13, "00"}, {0, "00"},
  };
  for (const auto& c : encode) {
    char out[3] = "xx";
    BIT6_FromBitNumber(c.bit, out, 2);
    EXPECT_STREQ(out, c.text) << c.bit;
  }
}

TEST(QbsBit6Sets, UnionLeavesInvalidPositionsAlone) {
  char target[3] = "00";
  EXPECT_EQ(BIT6_Union(target, " 1", 2), 2u);
  EXPECT_STREQ(target, "01");

  const std::string mixed = "123456789ABCEDFGHIJKLMOPQRSTUVWXYZabcdefghi";
  std::string all_zero = zeros(43);
  BIT6_Union(all_zero.data(), mixed.data(), 43);
  EXPECT_EQ(all_zero, mixed);
  std::string global = std::string(32, '#') + zeros(11);
  BIT6_Union(global.data(), mixed.data(), 43);
  EXPECT_EQ(global, std::string(32, '#') + "YZabcdefghi");
}

TEST(QbsBit6Sets, SubsetAndIntersection) {
  const struct { const char* a; const char* b; int subset; int meets; } cases[] = {
      {"ggg", "0W2", 1, 1}, {"ggg", "G41", 0, 0}, {"ggg", "0W0", 1, 1}, {"ggg", "000", 0, 0},
      {"000", "000", 0, 0}, {"g g", "W00", 0, 1}, {"###", "# #", 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BIT6_IsSubset(c.a, c.b, 3), c.subset) << c.a << " " << c.b;
    EXPECT_EQ(BIT6_HasIntersection(c.a, c.b, 3), c.meets) << c.a << " " << c.b;
  }
}

TEST(QbsStaticSymbolMap, LookupsBySymbolAndBitString) {
  const std::string w = "W" + zeros(31);
  const struct { std::string text; int index; } cases[] = {
      {"&Helmora.STATIC000", 0},
      {"%Helmora.STATIC000", -1},
      {"%Helmora.STATIC001", 1},
      {"%Helmora.STATIC192", 192},
      {"%Helmora.STATIC193", -1},
      {"%Helmora.STATIC0011", -1},
      {"&Helmora.STATIC005", -1},
      {"%helmora.STATIC005", -1},
      {std::string(32, '#') + zeros(11), 0},
      {w, 1},
      {"W" + zeros(30) + "1", -1},
      {zeros(31) + "1", 192},
      {zeros(32), -1},
      {zeros(31), -1},
      {"00f2" + zeros(28), 13},
      {"00W" + zeros(29), -1},
      {"000W" + zeros(28), 19},
      {w + "01000000000", 1},  // version and feature characters do not matter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sdmap_get_index(c.text.data(), static_cast<uint32_t>(c.text.size())), c.index) << c.text;
    const sdmap_row_t* row = sdmap_get(c.text.data(), static_cast<uint32_t>(c.text.size()));
    if (c.index < 0) {
      EXPECT_EQ(row, nullptr) << c.text;
    } else {
      ASSERT_NE(row, nullptr) << c.text;
      EXPECT_EQ(static_cast<int>(row->index), c.index);
    }
  }
}

TEST(QbsStaticSymbolMap, RowsAndIndexBounds) {
  EXPECT_EQ(sdmap_get_by_index(193), nullptr);
  EXPECT_EQ(sdmap_get_by_index(-1), nullptr);
  const sdmap_row_t* first = sdmap_get_by_index(1);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->symbol, "%Helmora.STATIC001");
  EXPECT_EQ(std::string(first->affinity), "W" + zeros(31));
  EXPECT_EQ(std::string(sdmap_get_by_index(192)->affinity), zeros(31) + "1");
  EXPECT_EQ(std::string(sdmap_get_by_index(3)->affinity), "8" + zeros(31));
  EXPECT_EQ(std::string(sdmap_get_by_index(0)->affinity), std::string(32, '#'));
  EXPECT_STREQ(sdmap_get_by_index(0)->symbol, "&Helmora.STATIC000");
  // Every row is found again by its own symbol and by its own bit string.
  for (int n = 0; n <= 192; ++n) {
    const sdmap_row_t* row = sdmap_get_by_index(n);
    EXPECT_EQ(sdmap_get_index(row->symbol, 18), n);
    EXPECT_EQ(sdmap_get_index(row->affinity, 32), n);
  }
}

TEST(QbsStaticSymbolMap, CopySymbolStopsAtBlankOrMaximum) {
  char out[32];
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(sdmap_copy_symbol(out, "%Quendal.Agent more words", 24), 14u);
  EXPECT_STREQ(out, "%Quendal.Agent");
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(sdmap_copy_symbol(out, "%ABCDEFGHIJKLMNOPQRSTUVWXYZ", 24), 24u);
  EXPECT_EQ(out[24], 'x');  // no terminator at the maximum
}

}  // namespace
