// Values, streams and packed descriptor areas converted through the RPC layer's real
// converters, from a big-endian EBCDIC partner to this little-endian ASCII machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "packed_bytes.h"
#include "qlbcore/sqlda.h"

namespace {

using packed_bytes::Bytes;

// Big-endian integers, EBCDIC characters (CP037), IEEE floating point.
constexpr uint32_t kBigEndianEbcdic = 0x00000010;
constexpr uint32_t kLocal = 0x00000001;

using packed_bytes::Entry;
using packed_bytes::Join;

// Written by hand: five entries (496, 500, 480 of 4 bytes, 480 of 8 bytes, 460 of 8 bytes
// whose last byte follows the terminator), names made with `iconv -t CP037`.
Bytes EbcdicPacked() {
  return Join({
      {0xE2, 0xD8, 0xD3, 0xC4, 0xC1, 0, 0, 0, 0x00, 0x00, 0x00, 0xD8, 0x00, 0x05, 0x00, 0x05},
      Entry({0x01, 0xF0, 0x00, 0x04, 0, 0, 0, 0x00, 0x00, 0x02}, {0xC9, 0xC4}),
      Entry({0x01, 0xF4, 0x00, 0x02, 0, 0, 0, 0x04, 0x00, 0x03}, {0xD8, 0xE3, 0xE8}),
      Entry({0x01, 0xE0, 0x00, 0x04, 0, 0, 0, 0x06, 0x00, 0x04}, {0xD9, 0xC1, 0xE3, 0xC5}),
      Entry({0x01, 0xE0, 0x00, 0x08, 0, 0, 0, 0x0A, 0x00, 0x05}, {0xE3, 0xD6, 0xE3, 0xC1, 0xD3}),
      Entry({0x01, 0xCC, 0x00, 0x08, 0, 0, 0, 0x12, 0x00, 0x04}, {0xD5, 0xD6, 0xE3, 0xC5}),
      {0x00, 0x01, 0xE2, 0x40},                          // 123456
      {0xFF, 0xFE},                                      // -2
      {0x3F, 0xC0, 0x00, 0x00},                          // 1.5f
      {0xC0, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // -2.25
      {0xC8, 0xC9, 0x60, 0xF1, 0x4B, 0xF5, 0x00, 0xC1},  // "HI-1.5", then a byte past the end
  });
}

// The same area as this machine holds it, written by hand.
Bytes AsciiPacked() {
  return Join({
      {'S', 'Q', 'L', 'D', 'A', 0, 0, 0, 0xD8, 0x00, 0x00, 0x00, 0x05, 0x00, 0x05, 0x00},
      Entry({0xF0, 0x01, 0x04, 0x00, 0, 0, 0, 0, 0x02, 0x00}, {'I', 'D'}),
      Entry({0xF4, 0x01, 0x02, 0x00, 0x04, 0, 0, 0, 0x03, 0x00}, {'Q', 'T', 'Y'}),
      Entry({0xE0, 0x01, 0x04, 0x00, 0x06, 0, 0, 0, 0x04, 0x00}, {'R', 'A', 'T', 'E'}),
      Entry({0xE0, 0x01, 0x08, 0x00, 0x0A, 0, 0, 0, 0x05, 0x00}, {'T', 'O', 'T', 'A', 'L'}),
      Entry({0xCC, 0x01, 0x08, 0x00, 0x12, 0, 0, 0, 0x04, 0x00}, {'N', 'O', 'T', 'E'}),
      {0x40, 0xE2, 0x01, 0x00},
      {0xFE, 0xFF},
      {0x00, 0x00, 0xC0, 0x3F},
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xC0},
      {'H', 'I', '-', '1', '.', '5', 0x00, 0xC1},  // nothing past the terminator changes
  });
}

uint32_t SizeOf(const Bytes& area) { return static_cast<uint32_t>(area.size()); }

TEST(TranslateSqlda, BigEndianEbcdicAreaBecomesItsLocalGolden) {
  Bytes area = EbcdicPacked();
  ASSERT_EQ(area.size(), 16u + 5 * 40 + 26);
  EXPECT_EQ(SQL1_TranslateSqlda(kBigEndianEbcdic, area.data(), SizeOf(area)), 0);
  EXPECT_EQ(area, AsciiPacked());
}

TEST(TranslateSqlda, LocalPartnerLeavesEveryByte) {
  // The EBCDIC bytes read quite differently here, but a partner of this representation
  // sent them as they are.
  for (Bytes area : {EbcdicPacked(), AsciiPacked()}) {
    const Bytes before = area;
    EXPECT_EQ(SQL1_TranslateSqlda(kLocal, area.data(), SizeOf(area)), 0);
    EXPECT_EQ(area, before);
  }
}

TEST(TranslateSqlda, AreasThatDoNotFitAreRefusedUntouched) {
  struct Case {
    const char* what;
    size_t position;  // byte to overwrite in the big-endian area (SIZE_MAX: none)
    Bytes bytes;
    int32_t sizeChange;
  };
  const Case cases[] = {
      {"entries beyond the total length", 12, {0x00, 0x06}, 0},
      {"entries count far beyond the area", 12, {0xFF, 0xFF}, 0},
      {"total length beyond the size", 8, {0x00, 0x00, 0x01, 0x00}, 0},
      {"total length below the entries", 8, {0x00, 0x00, 0x00, 0xD7}, 0},
      {"more in use than entries", 14, {0x00, 0x06}, 0},
      {"a value past the size", 16 + 4 * 40 + 2, {0x00, 0x09}, 0},
      {"a value length far past the size", 16 + 2, {0xFF, 0xFF}, 0},
      {"a name longer than its field", 16 + 8, {0x00, 0x1F}, 0},
      {"size cut inside the values", SIZE_MAX, {}, -1},
      {"size cut inside the header", SIZE_MAX, {}, -(16 + 5 * 40 + 26 - 15)},
  };
  for (const Case& c : cases) {
    Bytes area = EbcdicPacked();
    if (c.position != SIZE_MAX)
      std::memcpy(area.data() + c.position, c.bytes.data(), c.bytes.size());
    const Bytes before = area;
    const uint32_t size = static_cast<uint32_t>(static_cast<int64_t>(area.size()) + c.sizeChange);
    EXPECT_EQ(SQL1_TranslateSqlda(kBigEndianEbcdic, area.data(), size), 1) << c.what;
    EXPECT_EQ(area, before) << c.what;
  }
}

TEST(TranslateSqlda, DescriptionsWithoutValuesConvertTheirEntriesOnly) {
  Bytes area = EbcdicPacked();
  area.resize(16 + 5 * 40);
  EXPECT_EQ(SQL1_TranslateSqlda(kBigEndianEbcdic, area.data(), SizeOf(area)), 0);
  Bytes expected = AsciiPacked();
  expected.resize(area.size());
  EXPECT_EQ(area, expected);
}

TEST(TranslateSqlda, ATotalLengthOfZeroConvertsHeaderAndEntriesOnly) {
  // No value area: the header and entries convert, the bytes after them stay as received.
  constexpr size_t kEntriesEnd = 16 + 5 * 40;
  Bytes area = EbcdicPacked();
  std::fill(area.begin() + 8, area.begin() + 12, 0);
  const Bytes received = area;
  EXPECT_EQ(SQL1_TranslateSqlda(kBigEndianEbcdic, area.data(), SizeOf(area)), 0);
  Bytes expected = AsciiPacked();
  std::fill(expected.begin() + 8, expected.begin() + 12, 0);
  std::copy(received.begin() + kEntriesEnd, received.end(), expected.begin() + kEntriesEnd);
  EXPECT_EQ(area, expected);

  Bytes cut = received;
  cut.resize(kEntriesEnd - 1);
  const Bytes before = cut;
  EXPECT_EQ(SQL1_TranslateSqlda(kBigEndianEbcdic, cut.data(), SizeOf(cut)), 1)
      << "entries past the size";
  EXPECT_EQ(cut, before);
}

TEST(ValueConversion, TypesConvertByTheirElements) {
  struct Case {
    int32_t type;
    Bytes big;
    Bytes local;  // empty: the type is not converted
  };
  const Case cases[] = {
      {500, {0x12, 0x34, 0x56, 0x78}, {0x34, 0x12, 0x78, 0x56}},
      {2, {0x00, 0x01}, {0x01, 0x00}},
      {497, {0x00, 0x00, 0x01, 0x02}, {0x02, 0x01, 0x00, 0x00}},
      {1006, {0x01, 0x02, 0x03, 0x04}, {0x04, 0x03, 0x02, 0x01}},
      {481, {0x3F, 0xC0, 0x00, 0x00}, {0x00, 0x00, 0xC0, 0x3F}},
      {1001,
       {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18},
       {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40}},
      {452, {0xC1, 0xC2, 0x40, 0xF1}, {'A', 'B', ' ', '1'}},
      {449, {0xC1, 0x00, 0xC2}, {'A', 0x00, 'B'}},
      {461, {0xC1, 0xC2, 0xC3}, {'A', 'B', 'C'}},  // no terminator: its length bounds it
      {0, {0xC1, 0x12}, {0xC1, 0x12}},
      {384, {0xF1, 0xF9}, {}},
      {480, {0x3F, 0xC0}, {}},  // a floating value of neither 4 nor 8 bytes
  };
  for (const Case& c : cases) {
    Bytes value = c.big;
    unsigned char* result =
        qlbconv(kBigEndianEbcdic, c.type, value.data(), static_cast<uint32_t>(value.size()));
    if (c.local.empty()) {
      EXPECT_EQ(result, nullptr) << c.type;
      EXPECT_EQ(value, c.big) << c.type;
    } else {
      EXPECT_EQ(result, value.data()) << c.type;
      EXPECT_EQ(value, c.local) << c.type;
    }
  }
}

TEST(StreamTranslation, EachValueStartsWhereTheLastEnded) {
  // A 460 string of capacity 8 holding "AB" and its terminator, then a 496 integer.
  const Bytes stream = {0xC1, 0xC2, 0x00, 0x00, 0x00, 0x01, 0x00};
  const unsigned char* cursor = stream.data();
  unsigned char text[8] = {};
  unsigned char number[4] = {};
  EXPECT_EQ(translate_input_output(kBigEndianEbcdic, 460, text, 8, &cursor), 0);
  EXPECT_EQ(cursor, stream.data() + 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(text), "AB");
  EXPECT_EQ(translate_input_output(kBigEndianEbcdic, 496, number, 4, &cursor), 0);
  EXPECT_EQ(cursor, stream.data() + 7);
  EXPECT_EQ(Bytes(number, number + 4), (Bytes{0x00, 0x01, 0x00, 0x00}));
}

TEST(StreamTranslation, NeverReadsPastTheValueLength) {
  struct Case {
    int32_t type;
    Bytes source;
    uint32_t length;
    Bytes expected;
  };
  const Case cases[] = {
      {460, {0xC1, 0xC2, 0xC3}, 3, {'A', 'B', 'C'}},     // unterminated string
      {384, {0x01, 0x02, 0x03}, 3, {0x01, 0x02, 0x03}},  // copied as it is
      {496, {0x00, 0x00, 0x00, 0x07}, 4, {0x07, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    // The source sits at the very end of its storage, so a read past it is a fault.
    std::vector<unsigned char> storage(c.source);
    const unsigned char* cursor = storage.data();
    Bytes destination(c.length, 0xEE);
    EXPECT_EQ(
        translate_input_output(kBigEndianEbcdic, c.type, destination.data(), c.length, &cursor), 0);
    EXPECT_EQ(cursor, storage.data() + c.length) << c.type;
    EXPECT_EQ(destination, c.expected) << c.type;
  }
}

}  // namespace
