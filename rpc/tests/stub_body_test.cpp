// The stub data area against hand-written bytes: what the writer lays out, what the reader
// takes from senders of each byte order and character set, and the faults of bad bodies.
#include "qrp/stub_body.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qfn/pfm1.h"

namespace {

using qrp::StubConversionFrom;
using qrp::StubReader;
using qrp::StubWriter;

// Bit 0x01 marks little-endian integers and bit 0x10 EBCDIC characters. The two are independent:
// 0x11 is both, 0 is big-endian ASCII.
constexpr uint32_t kLittleAscii = 0x00000001;
constexpr uint32_t kBigAscii = 0x00000000;
constexpr uint32_t kBigEbcdic = 0x00000010;
constexpr uint32_t kLittleEbcdic = 0x00000011;

// The status a body raises, 0 when it reads whole.
template <typename F>
uint32_t Raised(F f) {
  return PFM1_Run(f);
}

// No byte value occurs twice, so a swap of the wrong width or a misplaced byte shows in the
// comparison.
const uuid__t kUuid = {
    0x01020304, 0x0506, 0x0708, 0x0D, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}};

// One body of every field kind, as a sender of each representation lays it out:
// U8 0x7F, U16 0x1234, U32 0x89ABCDEF, UUID, "AB" in a 4-byte array, counted "Hi",
// varying "ok".
struct Sender {
  const char* name;
  uint32_t drep;
  std::vector<uint8_t> body;
};

// Tests pick bodies by position: the writer test expects entry 0, the short-body test cuts entry
// 1. Integers are aligned to their size from the start of the body: the U16 after the one-byte U8
// starts at offset 2, and the varying string's U16 maximum at 34, after one pad byte. Byte order
// changes the integers, including the first three UUID fields, but not the family and host bytes;
// the character set changes just the letters.
std::vector<Sender> Senders() {
  // 'A' 'B' 'H' 'i' 'o' 'k' in EBCDIC.
  const uint8_t A = 0xC1, B = 0xC2, H = 0xC8, i = 0x89, o = 0x96, k = 0x92;
  return {
      {"little-endian ASCII",
       kLittleAscii,
       {0x7F, 0,    0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89,                 // U8 pad U16 U32
        0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07,                 // UUID integers
        0x0D, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,                 // family, host
        'A',  'B',  0,    0,                                            // fixed chars
        2,    0,    'H',  'i',  0,    0,                                // counted
        3,    0,    2,    0,    0,    0,    3,    0,    'o', 'k', 0}},  // varying
      {"big-endian ASCII",
       kBigAscii,
       {0x7F, 0,    0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
        0x08, 0x0D, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 'A',  'B',  0,    0,    0,    2,
        'H',  'i',  0,    0,    0,    3,    0,    0,    0,    2,    0,    3,    'o',  'k',  0}},
      {"big-endian EBCDIC",
       kBigEbcdic,
       {0x7F, 0,    0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
        0x08, 0x0D, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, A,    B,    0,    0,    0,    2,
        H,    i,    0,    0,    0,    3,    0,    0,    0,    2,    0,    3,    o,    k,    0}},
      {"little-endian EBCDIC",
       kLittleEbcdic,
       {0x7F, 0,    0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08,
        0x07, 0x0D, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, A,    B,    0,    0,    2,    0,
        H,    i,    0,    0,    3,    0,    2,    0,    0,    0,    3,    0,    o,    k,    0}},
  };
}

struct Fields {
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  uuid__t uuid{};
  // Read as all four bytes; the sender's zero fill after "AB" makes it a C string.
  char fixed[4] = {};
  // Room for seven characters and the NUL, matching the limit of 7 that WriteAll passes.
  char counted[8] = {};
  std::string varying;
};

// Each read advances the reader and skips the padding its field needs, so the order must match
// WriteAll and the bodies in Senders.
Fields ReadAll(StubReader& in) {
  Fields f;
  f.u8 = in.U8();
  f.u16 = in.U16();
  f.u32 = in.U32();
  f.uuid = in.Uuid();
  in.Chars(f.fixed, sizeof f.fixed);
  in.CountedString(f.counted, sizeof f.counted);
  f.varying = in.VaryingString(16);
  return f;
}

void WriteAll(StubWriter& out) {
  out.U8(0x7F);
  out.U16(0x1234);
  out.U32(0x89ABCDEF);
  out.Uuid(kUuid);
  out.Chars("AB", 4);
  out.CountedString("Hi", 7);
  // Goes out as maximum 3, length 2 and count 3: the maximum and the count include the NUL, the
  // length does not.
  out.VaryingString("ok");
}

TEST(StubBody, ReadsEverySendersRepresentation) {
  for (const Sender& s : Senders()) {
    SCOPED_TRACE(s.name);
    StubReader in(s.body.data(), s.body.size(), StubConversionFrom(s.drep));
    Fields f;
    ASSERT_EQ(0u, Raised([&] { f = ReadAll(in); }));
    EXPECT_EQ(0x7F, f.u8);
    EXPECT_EQ(0x1234, f.u16);
    EXPECT_EQ(0x89ABCDEFu, f.u32);
    EXPECT_EQ(0, memcmp(&kUuid, &f.uuid, sizeof kUuid));
    EXPECT_STREQ("AB", f.fixed);
    EXPECT_STREQ("Hi", f.counted);
    EXPECT_EQ("ok", f.varying);
    // Nothing left over means that the padding was skipped correctly and the final NUL was
    // consumed too.
    EXPECT_EQ(0u, in.Remaining());
    // Little-endian ASCII is taken as the local representation; the other senders need a
    // conversion.
    EXPECT_EQ(s.drep == kLittleAscii, in.Conversion().sameRepresentation);
  }
}

TEST(StubBody, WritesTheLocalRepresentationByteForByte) {
  uint8_t body[64];
  memset(body, 0xEE, sizeof body);  // padding must come out as zeros
  StubWriter out(body, sizeof body);
  ASSERT_EQ(0u, Raised([&] { WriteAll(out); }));
  const std::vector<uint8_t> expected = Senders()[0].body;
  EXPECT_EQ(expected, std::vector<uint8_t>(body, body + out.Length()));
}

TEST(StubBody, EveryShortBodyRaisesTheReadersStatus) {
  const std::vector<uint8_t> whole = Senders()[1].body;
  // Runs from an empty body up to one that lacks just the final NUL, so the cut falls within
  // fields, padding and counts alike.
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
    // The copy is exactly as long as the cut, so a read past the end would leave the vector's
    // elements rather than find the rest of the body. The last argument replaces the status the
    // reader raises for a short body.
    StubReader in(cut.data(), cut.size(), StubConversionFrom(kBigAscii), 0x1234);
    EXPECT_EQ(0x1234u, Raised([&] { ReadAll(in); }));
  }
}

TEST(StubBody, RefusesCountsAndTextsThatDoNotFit) {
  struct Case {
    const char* name;
    std::vector<uint8_t> body;  // little-endian ASCII
    uint32_t status;
    void (*read)(StubReader&);
  };
  // Standing alone, a varying string has its U16 maximum at offset 0, two pad bytes, the U32
  // length at 4, the U16 count at 8 and the text at 10. In the second case the count 3 exceeds the
  // sender's maximum 2, though the receiver would take 16.
  const Case cases[] = {
      {"counted string longer than its field",
       {5, 0, 'a', 'b', 'c', 'd', 'e', 0},
       QRP1_STC_STRING_TOO_LONG,
       [](StubReader& in) {
         // Five characters and their NUL need six bytes.
         char field[5];
         in.CountedString(field, sizeof field);
       }},
      {"varying string above its maximum",
       {2, 0, 0, 0, 2, 0, 0, 0, 3, 0, 'a', 'b', 0},
       QRP1_STC_INVALID_BOUND,
       [](StubReader& in) { in.VaryingString(16); }},
      {"varying string above the receiver",
       {3, 0, 0, 0, 2, 0, 0, 0, 3, 0, 'a', 'b', 0},
       QRP1_STC_INVALID_BOUND,
       [](StubReader& in) { in.VaryingString(2); }},
      {"varying string without room for its NUL",
       {3, 0, 0, 0, 3, 0, 0, 0, 3, 0, 'a', 'b', 'c'},
       QRP1_STC_INVALID_BOUND,
       [](StubReader& in) { in.VaryingString(16); }},
      {"varying string of no bytes",
       {3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       QRP1_STC_INVALID_BOUND,
       [](StubReader& in) { in.VaryingString(16); }},
      {"count above its maximum",
       {2, 0, 3, 0},
       QRP1_STC_INVALID_BOUND,
       [](StubReader& in) {
         // The maximum is read first and handed to Count, which reads the count and holds it
         // against both limits. Here 3 exceeds the sender's 2 while the receiver allows 10; in the
         // next case the sender's 9 would admit it but the receiver's 2 does not.
         uint16_t maximum = in.U16();
         in.Count(maximum, 10);
       }},
      {"count above the receiver",
       {9, 0, 3, 0},
       QRP1_STC_INVALID_BOUND,
       [](StubReader& in) {
         uint16_t maximum = in.U16();
         in.Count(maximum, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StubReader in(c.body.data(), c.body.size(), StubConversionFrom(kLittleAscii));
    EXPECT_EQ(c.status, Raised([&] { c.read(in); }));
  }
  // An in-out string's maximum is the receiver's own: only the receiver bounds it.
  const uint8_t inOut[] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 'a', 'b', 0};
  StubReader in(inOut, sizeof inOut, StubConversionFrom(kLittleAscii));
  std::string text;
  // The sent maximum of 1 would refuse a count of 3; with kReceivers it is passed over, and the
  // receiver's 3 just holds "ab" and its NUL.
  ASSERT_EQ(0u, Raised([&] { text = in.VaryingString(3, StubReader::Maximum::kReceivers); }));
  EXPECT_EQ("ab", text);
}

TEST(StubBody, WriterRefusesWhatDoesNotFit) {
  uint8_t body[8];
  // The capacity given is one less than the array has. The first U32 takes bytes 0 to 3; the
  // second would need 4 to 7, so the writer must raise on its own limit.
  StubWriter tooSmall(body, 7);
  EXPECT_EQ(QRP1_STC_INVALID_BOUND, Raised([&] {
              tooSmall.U32(1);
              tooSmall.U32(2);
            }));
  StubWriter out(body, sizeof body);
  // Six characters against a limit of five: the text is refused, not shortened.
  EXPECT_EQ(QRP1_STC_STRING_TOO_LONG, Raised([&] { out.CountedString("abcdef", 5); }));
  // A fixed array never reads past its size, whatever follows.
  const char unterminated[4] = {'w', 'x', 'y', 'z'};
  StubWriter fixed(body, sizeof body);
  ASSERT_EQ(0u, Raised([&] { fixed.Chars(unterminated, 4); }));
  EXPECT_EQ(0, memcmp(body, "wxyz", 4));
}

TEST(StubBody, WhatOneSideWritesTheOtherReads) {
  uint8_t body[64];
  StubWriter out(body, sizeof body);
  WriteAll(out);
  // Reading exactly the written length makes the final Remaining check prove that both sides agree
  // on padding and counts. No expected bytes are involved, so this does not depend on which
  // representation is the local one.
  StubReader in(body, out.Length(), StubConversionFrom(QRP_LOCAL_DREP));
  Fields f = ReadAll(in);
  EXPECT_EQ(0x89ABCDEFu, f.u32);
  EXPECT_STREQ("Hi", f.counted);
  EXPECT_EQ("ok", f.varying);
  EXPECT_EQ(0u, in.Remaining());
}

}  // namespace
