// The stub data codec: alignment, counted strings, counts and characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qfn/pfm1.h"
#include "qrp/qrp.h"
#include "wire.h"

namespace monitor {
namespace {

TEST(MonitorWire, CountedStringsAndAlignment) {
  struct Case {
    uint32_t drep;
    std::string text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      // A byte first, so the length and the word after it need padding.
      {kLittleAscii, "", {7, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}},
      {kLittleAscii, "AB", {7, 0, 2, 0, 'A', 'B', 0, 0, 9, 0, 0, 0}},
      {kBigEbcdic, "AB", {7, 0, 0, 2, 0xC1, 0xC2, 0, 0, 0, 0, 0, 9}},
  };
  for (const Case& c : cases) {
    Writer w(c.drep);
    w.Bytes(std::vector<uint8_t>{7}.data(), 1);
    w.CountedString(c.text, 5);
    w.U32(9);
    EXPECT_EQ(c.bytes, w.bytes()) << c.text;
    Reader in(c.bytes.data(), c.bytes.size(), c.drep);
    in.Skip(1);
    EXPECT_EQ(c.text, in.CountedString(5));
    EXPECT_EQ(9u, in.U32());
    EXPECT_EQ(0u, in.remaining());
  }
}

TEST(MonitorWire, BadInputRaisesTheRuntimesStatuses) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t fault;
  } cases[] = {
      {"count above maximum", {2, 0, 3, 0}, kInvalidBound},
      {"string longer than its field", {2, 0, 6, 0}, kStringTooLong},
      {"string runs past the end", {2, 0, 2, 0, 'A'}, kBadPacket},
  };
  for (const Case& c : cases) {
    Reader in(c.bytes.data(), c.bytes.size(), kLittleAscii);
    uint32_t fault = PFM1_Run([&] {
      uint16_t maximum = in.U16();
      if (std::string(c.what).rfind("count", 0) == 0)
        in.Count(maximum);
      else
        in.CountedString(5);
    });
    EXPECT_EQ(c.fault, fault) << c.what;
  }
  Writer out(kLittleAscii);
  EXPECT_EQ(kStringTooLong, PFM1_Run([&] { out.CountedString("ABCDEF", 5); }));
  EXPECT_EQ(kStringTooLong, PFM1_Run([&] { out.Chars("ABCD", 4); }));
}

TEST(MonitorWire, FixedCharactersStopAtTheirNul) {
  const std::vector<uint8_t> bytes = {0xC8, 0xC9, 0, 0xC1, 'x'};
  Reader in(bytes.data(), bytes.size(), kBigEbcdic);
  EXPECT_EQ("HI", in.Chars(4));
  EXPECT_EQ(1u, in.remaining());
}

}  // namespace
}  // namespace monitor

namespace monitor {
namespace {

// The double's EBCDIC (code page 1047 through the national-language converters) and the
// RPC runtime's character tables, which agents convert with, agree on every printable
// ASCII character both ways.
TEST(MonitorWire, EbcdicAgreesWithTheRuntimesTables) {
  const QRPR1_static_t* runtime = QRPR1_StaticData();
  std::string differ;
  for (int c = 0x20; c < 0x7F; ++c) {
    uint8_t e = ToEbcdic(static_cast<uint8_t>(c));
    if (e != runtime->ascii_to_ebcdic[c] || runtime->ebcdic_to_ascii[e] != c ||
        ToAscii(e) != c)
      differ += static_cast<char>(c);
  }
  EXPECT_EQ("", differ);
}

}  // namespace
}  // namespace monitor
