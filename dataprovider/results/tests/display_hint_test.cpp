// Display hints: parsing directives and rendering values.
#include "gnxhost_results/display_hint.h"

#include <gtest/gtest.h>

#include <string>

namespace gnxhost {
namespace {

// The length is passed along, so the value may hold any octets, such as the repeat counts used
// below.
std::string render(const char* hint, const std::string& value) {
  return stringFromHint(hint, value.data(), static_cast<int32_t>(value.size()));
}

TEST(DisplayHint, RendersValues) {
  // The last directive serves the octets that remain: "1x-1d." turns 0A 0B 0C into 0A, 11 and 12.
  // "2o" joins two octets before converting, so "AB" is 0x4142, which is 40502 in octal. With
  // "*1a:/" the octet 02 asks for two groups, "a:" and "b:", then the terminator follows and 01
  // starts the next round.
  struct Case {
    const char* hint;
    std::string value;
    const char* rendered;
  } cases[] = {
      {"1x:", "0A1B2C", "0A:1B:2C"},
      {"1x:", "0x0A1B2C", "0A:1B:2C"},
      {"1d.", "0xC0A80A", "192.168.10"},
      {"1d", "abc", "abc"},
      {"1d.", "abc", "a.b.c"},
      {"255a", "any text value", "any text value"},
      {"255t", "t\xC3\xA9xt", "t\xC3\xA9xt"},
      {"2o", "AB", "40502"},
      {"1o-", std::string("\x08\xFF", 2), "10-377"},
      {"5o", "\x01\x02\x03\x04\x05", "200602005"},  // the first byte is shifted out
      {"1x-1d.", "0x0A0B0C", "0A-11.12"},
      {"2x", "0xA1B2C3D4", "A1B2C3D4"},
      {"2d:", "0x0102FFFF", "258:65535:"},  // groups of two octets step through the text
      {"*1a:/", std::string("\x02" "ab\x01" "c", 5), "a:b:/c"},  // repeat counts from the value
      {"", "abc", ""},
      {"z", "abc", ""},
      {"1", "abc", ""},
      {"1q", "abc", ""},
      {"0x", "0A0B", ""},          // no octets per group renders nothing
      {"1a0x", "ab", "a"},         // a later group of no octets ends the rendering
      {"1a", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.hint, c.value), c.rendered) << c.hint << " " << c.value;
}

TEST(DisplayHint, ParsesDirectives) {
  struct Case {
    const char* hint;
    bool valid;
    bool repeat;
    int32_t octets;
    char format;
    char separator;
    char terminator;
  } cases[] = {
      {"1x:", true, false, 1, 'x', ':', 0},
      {"*2d./", true, true, 2, 'd', '.', '/'},
      {"2d./", true, false, 2, 'd', '.', 0},  // a terminator only after '*'
      {"12O", true, false, 12, 'O', 0, 0},
      {"3t1a", true, false, 3, 't', 0, 0},
      {"x", false, false, 0, ' ', 0, 0},
      {"12", false, false, 0, ' ', 0, 0},
      {"", false, false, 0, ' ', 0, 0},
  };
  for (const Case& c : cases) {
    DisplayHintSpec spec(c.hint);
    // A directive that fails to parse leaves the octet length at 0, so the length doubles as the
    // validity flag.
    EXPECT_EQ(spec.getOctetLength() > 0, c.valid) << c.hint;
    EXPECT_EQ(spec.isRepeat(), c.repeat) << c.hint;
    EXPECT_EQ(spec.getOctetLength(), c.octets) << c.hint;
    // A blank format in the table expects none of the five predicates to hold. The final branch is
    // reached by 't' alone, so a row with another letter needs a branch of its own.
    bool format_ok = c.format == ' ' ? !(spec.isHex() || spec.isDecimal() || spec.isOctal() ||
                                         spec.isUTF8() || spec.isASCII())
                     : c.format == 'x' ? spec.isHex()
                     : c.format == 'd' ? spec.isDecimal()
                     : c.format == 'O' ? spec.isOctal()
                                       : spec.isUTF8();
    EXPECT_TRUE(format_ok) << c.hint;
    // Zero in the table stands for no separator, and getSeparator() must then return zero as well.
    EXPECT_EQ(spec.hasSeparator(), c.separator != 0) << c.hint;
    EXPECT_EQ(spec.getSeparator(), c.separator) << c.hint;
    EXPECT_EQ(spec.hasTerminator(), c.terminator != 0) << c.hint;
  }
  // The constructor has already read "1x-", so one more directive is left. The flag of parseNext()
  // decides what happens at the end of the hint: true keeps the last directive, false starts over.
  // The hint is handed in again at each call and must be the same text.
  DisplayHintSpec spec("1x-1d.");
  EXPECT_TRUE(spec.hasMore("1x-1d."));
  EXPECT_TRUE(spec.parseNext("1x-1d.", true));
  EXPECT_TRUE(spec.isDecimal());
  EXPECT_FALSE(spec.hasMore("1x-1d."));
  EXPECT_TRUE(spec.parseNext("1x-1d.", true));  // the last one stays
  EXPECT_TRUE(spec.isDecimal());
  EXPECT_TRUE(spec.parseNext("1x-1d.", false));  // back to the first
  EXPECT_TRUE(spec.isHex());
}

}  // namespace
}  // namespace gnxhost
