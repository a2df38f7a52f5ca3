// Data representation conversion: integers, characters, strings and the
// VAX and Cray float formats, and the runtime's storage calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "internal.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kBigEndian = 0x00000000;
constexpr uint32_t kEbcdic = 0x00000011;

TEST(RpcDrep, IntegersAreReversedOnlyForTheOtherOrder) {
  struct Case {
    uint32_t drep, type, count;
    Bytes in, out;
  } cases[] = {
      {kBigEndian, 5, 3, {1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}},
      {QRP_LOCAL_DREP, 5, 3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {kBigEndian, 8, 1, {1, 2, 3, 4}, {4, 3, 2, 1}},
      {kBigEndian, 9, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
      {kBigEndian, 3, 3, {1, 2, 3}, {1, 2, 3}},
      {kBigEndian, 99, 2, {9, 8}, {9, 8}},
      {kEbcdic, 2, 4, {0x81, 0xC1, 0xF0, 0x40}, {'a', 'A', '0', ' '}},
      {kBigEndian, 11, 1, {0x3F, 0x80, 0, 0}, {0, 0, 0x80, 0x3F}},  // IEEE 1.0f
  };
  for (const Case& c : cases) {
    Bytes out(c.out.size(), 0xEE);
    uint8_t* end = QRPR1_ConvertArray(c.drep, c.type, c.in.data(), out.data(), c.count);
    EXPECT_EQ(out.data() + c.out.size(), end) << "type " << c.type;
    EXPECT_EQ(c.out, out) << "type " << c.type << " drep " << c.drep;
  }
}

TEST(RpcDrep, CountedStringFromAnEbcdicSender) {
  Bytes in = {0x04, 0x00, 0x81, 0x82, 0x83, 0x00};
  char out[8] = {};
  uint8_t* end = QRPR1_ConvertArray(kEbcdic, 13, in.data(), reinterpret_cast<uint8_t*>(out), 0);
  EXPECT_STREQ("abc", out);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(out) + 4, end);
  Bytes big = {0x00, 0x03, 'x', 'y', 0x00};
  end = QRPR1_ConvertArray(kBigEndian, 13, big.data(), reinterpret_cast<uint8_t*>(out), 0);
  EXPECT_STREQ("xy", out);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(out) + 3, end);
}

TEST(RpcDrep, CharacterTablesEachWay) {
  const QRPR1_static_t* s = QRPR1_StaticData();
  EXPECT_EQ(80u, s->size);
  EXPECT_EQ(QRP_LOCAL_DREP, s->drep);
  EXPECT_EQ(0xC1, s->ascii_to_ebcdic['A']);
  EXPECT_EQ(0x4F, s->ascii_to_ebcdic['|']);
  EXPECT_EQ('|', s->ebcdic_to_ascii[0x4F]);
  EXPECT_EQ('|', s->ebcdic_to_ascii[0xFA]);
  EXPECT_EQ(0x0A, s->ebcdic_to_ascii[0x15]);
  EXPECT_EQ(0x0A, s->ebcdic_to_ascii[0x25]);
  uint8_t ebcdic[8];
  rpc__cvt_string(QRP_LOCAL_DREP, 0x10, reinterpret_cast<const uint8_t*>("Az9"), ebcdic);
  EXPECT_EQ((Bytes{0xC1, 0xA9, 0xF9, 0x00}), Bytes(ebcdic, ebcdic + 4));
  QRPR1_static_t mine{};
  mine.size = 12;
  QRPR1_InitData(&mine);
  EXPECT_EQ(12u, mine.size);
  EXPECT_EQ(QRP_LOCAL_DREP, mine.drep);
  EXPECT_EQ(nullptr, mine.ebcdic_to_ascii);  // beyond the caller's size
}

uint32_t Single(uint32_t drep, Bytes in) {
  uint32_t bits = 0;
  rpc__cvt_short_float(drep, QRP_LOCAL_DREP, in.data(), reinterpret_cast<uint8_t*>(&bits));
  return bits;
}
double Double(uint32_t drep, Bytes in) {
  double value = 0;
  rpc__cvt_long_float(drep, QRP_LOCAL_DREP, in.data(), reinterpret_cast<uint8_t*>(&value));
  return value;
}

TEST(RpcDrep, VaxAndCrayFloats) {
  constexpr uint32_t kVax = 0x101, kCrayBig = 0x200;
  EXPECT_EQ(0x3F800000u, Single(kVax, {0x80, 0x40, 0x00, 0x00}));  // 1.0
  EXPECT_EQ(0xFFBFFFFFu, Single(kVax, {0x00, 0x80, 0x00, 0x00}));  // exponent 0, sign
  EXPECT_EQ(0u, Single(kVax, {0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(1.0, Double(kVax, {0x10, 0x40, 0, 0, 0, 0, 0, 0}));
  // Cray 0.5: exponent 16384, mantissa bit 47; big-endian word.
  EXPECT_EQ(0.5, Double(kCrayBig, {0x40, 0x00, 0x80, 0, 0, 0, 0, 0}));
  EXPECT_EQ(-0.5, Double(kCrayBig, {0xC0, 0x00, 0x80, 0, 0, 0, 0, 0}));
  double inf = Double(kCrayBig, {0x44, 0x01, 0x80, 0, 0, 0, 0, 0});  // exponent 16384 + 1025
  EXPECT_TRUE(std::isinf(inf));
  // A VAX sender with big-endian integers swaps the 16-bit words first.
  EXPECT_EQ(0x3F800000u, Single(0x100, {0x40, 0x80, 0x00, 0x00}));
}

TEST(RpcDrep, Storage) {
  EXPECT_EQ(nullptr, rpc__malloc(0));
  void* block = rpc__malloc(16);
  ASSERT_NE(nullptr, block);
  rpc__free(block);
  uint8_t a[4] = {1, 2, 3, 4}, b[4] = {0, 0, 0, 0};
  rpc__block_copy(a, b, -1);
  EXPECT_EQ(0, b[0]);
  rpc__block_copy(a, b, 4);
  EXPECT_EQ(0, memcmp(a, b, 4));
  uint8_t* packet = rpc__alloc_pkt(100);
  packet[179] = 1;
  rpc__free_pkt(packet);
}

}  // namespace
