// The transport's own IPv4 and IPv6 text rules, both directions.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "qtr/qtrb.h"

namespace {

// Checks address text against byte form in both directions: each test feeds table rows or fixed
// addresses to the readers and printers and compares result codes, bytes and text. For IPv4 the
// helper below prints an address that was just read, so a row passes only if reader and printer
// agree. For IPv6 a row is read, printed and read again, and both native forms must match byte for
// byte. The fit tests pin down the smallest area each printer accepts.
std::string v4_text(const unsigned char (&address)[4]) {
  char text[32];
  EXPECT_EQ(0, QTRI0_IP2String(address, text, sizeof text));
  return text;
}

struct V4Case {
  const char* text;
  int code;
  const char* printed;  // the address read, printed back (when code is 0)
};

// The last number fills all the bytes left over: "1.2" puts 2 into three bytes and gives 1.0.0.2.
// So "1.16777215" (2^24 - 1) still fits, while one more yields code 3; codes 4 and 5 are the same
// overflow for two bytes and one byte.
TEST(Ipv4Text, ReadsTheClassicDottedForms) {
  const V4Case cases[] = {
      {"*", 0, "*"},
      {"", 0, "*"},
      {"1", 0, "0.0.0.1"},
      {"1.2", 0, "1.0.0.2"},
      {"1.2.3", 0, "1.2.0.3"},
      {"0x7f.1", 0, "127.0.0.1"},
      {"0X7F.0.0.1", 0, "127.0.0.1"},
      {"010.1.1.1", 0, "8.1.1.1"},
      {"09.1.1.1", 0, "9.1.1.1"},
      {"0x.1.1.1", 0, "0.1.1.1"},
      {"1.2.3.4 trailing words", 0, "1.2.3.4"},
      {"1.2.3.4\tx", 0, "1.2.3.4"},
      {"4294967295", 0, "255.255.255.255"},
      {"4294967296", 0, "*"},  // accumulates modulo 2^32
      {"10.1.2.3", 0, "10.1.2.3"},
      {"256.1.1.1", 1, nullptr},
      {"1.2.3.4.5", 1, nullptr},
      {"1.2.3.4x", 2, nullptr},
      {"1,2", 2, nullptr},
      {"1.16777216", 3, nullptr},
      {"1.16777215", 0, "1.255.255.255"},
      {"1.2.65536", 4, nullptr},
      {"1.2.65535", 0, "1.2.255.255"},
      {"1.2.3.256", 5, nullptr},
  };
  for (const V4Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The filler is neither zero nor an expected result, so a byte the reader fails to write shows
    // up in the printed text.
    unsigned char address[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    ASSERT_EQ(c.code, QTRI0_String2IP(c.text, address));
    if (c.code == 0) {
      EXPECT_EQ(c.printed, v4_text(address));
    }
    EXPECT_EQ(c.code, QTRI0_String2IP(c.text, nullptr)) << "validation alone";
  }
}

TEST(Ipv4Text, PrintsOnlyWhenTheTextFits) {
  const unsigned char zero[4] = {0, 0, 0, 0};
  const unsigned char ten[4] = {10, 1, 2, 3};
  char area[16];
  std::memset(area, 'z', sizeof area);
  EXPECT_EQ(1, QTRI0_IP2String(zero, area, 1));
  EXPECT_EQ('z', area[0]) << "a text that does not fit leaves the area untouched";
  EXPECT_EQ(0, QTRI0_IP2String(zero, area, 2));
  EXPECT_STREQ("*", area);
  EXPECT_EQ(1, QTRI0_IP2String(ten, area, 8));
  EXPECT_EQ(0, QTRI0_IP2String(ten, area, 9));
  EXPECT_STREQ("10.1.2.3", area);
}

struct V6Case {
  const char* text;
  const char* printed;  // null: the text is rejected
  uint32_t scope;
};

// Only a run of two or more zero groups is shortened, and the first such run wins even over a
// longer one: 1:0:0:2:0:0:0:3 prints as 1::2:0:0:0:3.
TEST(Ipv6Text, ReadsAndPrintsTheSystemForm) {
  const V6Case cases[] = {
      {"::", "::0", 0},
      {"::1", "::1", 0},
      {"1::", "1::0", 0},
      {"1:0:0:0:0:0:0:0", "1::0", 0},
      {"fe80::1%4", "FE80::1%4", 4},
      {"fe80::1_4", "FE80::1%4", 4},
      {"(fe80::1%4)", "FE80::1%4", 4},
      {"(::1)", "::1", 0},
      {"1:2:3:4:5:6:7::8", "1:2:3:4:5:6:7:8", 0},
      {"1:0:2:0:0:0:0:3", "1:0:2::3", 0},
      {"1:0:0:2:0:0:0:3", "1::2:0:0:0:3", 0},
      {"0:1:2:3:4:5:6:7", "0:1:2:3:4:5:6:7", 0},
      {"abcd:EF01::", "ABCD:EF01::0", 0},
      {"0000:0001::ffff", "0:1::FFFF", 0},
      {"(::1", nullptr, 0},
      {"::1)", nullptr, 0},
      {"12345::", nullptr, 0},
      {"1::2::3", nullptr, 0},
      {"1:2:3:4:5:6:7:8:9", nullptr, 0},
      {"::ffff:1.2.3.4", nullptr, 0},
      {"fe80::1%", nullptr, 0},
      {"fe80::1%eth0", nullptr, 0},
      {"g::1", nullptr, 0},
  };
  for (const V6Case& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned char native[28];
    std::memset(native, 0xAA, sizeof native);
    int code = QTR60_String2IP(c.text, native);
    uint16_t family;
    std::memcpy(&family, native, 2);
    EXPECT_EQ(AF_INET6, family) << "the form is reset even when the text is rejected";
    if (c.printed == nullptr) {
      EXPECT_EQ(1, code);
      continue;
    }
    ASSERT_EQ(0, code);
    uint32_t scope;
    std::memcpy(&scope, native + 24, 4);
    EXPECT_EQ(c.scope, scope);
    char text[64];
    ASSERT_EQ(0, QTR60_IP2String(native, text, sizeof text));
    EXPECT_STREQ(c.printed, text);
    // The printed text reads back to the same address.
    unsigned char again[28];
    ASSERT_EQ(0, QTR60_String2IP(text, again));
    // The second buffer starts uninitialised, so equality over all 28 bytes also requires the
    // reader to set every field.
    EXPECT_EQ(0, std::memcmp(native, again, 28));
  }
}

TEST(Ipv6Text, PrintsOnlyWhenTheTextFits) {
  unsigned char native[28];
  ASSERT_EQ(0, QTR60_String2IP("fe80::1%4", native));
  char area[16];
  std::memset(area, 'z', sizeof area);
  EXPECT_EQ(1, QTR60_IP2String(native, area, 9)) << "FE80::1%4 needs 10 bytes";
  EXPECT_EQ('z', area[0]);
  EXPECT_EQ(0, QTR60_IP2String(native, area, 10));
  EXPECT_STREQ("FE80::1%4", area);
}

TEST(Ipv6Text, LongestTextFitsFiftyCharacters) {
  unsigned char native[28];
  // Eight groups of four digits, seven colons, the percent sign and ten scope digits make 32 + 7 +
  // 1 + 10 = 50 characters, hence 51 bytes with the terminator.
  ASSERT_EQ(0, QTR60_String2IP("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%4294967295", native));
  char text[51];
  ASSERT_EQ(0, QTR60_IP2String(native, text, sizeof text));
  EXPECT_EQ(50u, std::strlen(text));
}

}  // namespace
