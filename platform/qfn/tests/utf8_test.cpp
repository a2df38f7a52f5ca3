// The suite's UTF-8 encoder: each length of encoding, surrogate pairs and unpaired
// surrogates, and the byte limit that keeps only whole characters.
#include "qfn/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the UTF-16 to UTF-8 encoder, the decoder back, the prefix cutter and the validity check,
// mostly over tables of input and expected output walked by one loop. Expected bytes are hex
// escapes, so they do not depend on how the source is encoded. The conversions put U+FFFD (ef bf
// bd) in place of what is ill-formed and go on, while the validity check only answers false. The
// tests share no state and can run in any order.
struct Case {
  std::u16string text;
  std::string utf8;
};

TEST(Utf8, EveryLengthAndEverySurrogateCase) {
  const Case cases[] = {
      {u"", ""},
      {u"A", "A"},
      {u"\u00e9", "\xc3\xa9"},                          // two bytes
      {u"\u20ac", "\xe2\x82\xac"},                      // three bytes
      {u"\U0001F600", "\xf0\x9f\x98\x80"},              // a pair, four bytes
      {std::u16string(1, 0xD83D), "\xef\xbf\xbd"},      // high surrogate at the end
      {std::u16string{0xDE00, u'x'}, "\xef\xbf\xbdx"},  // low surrogate alone
      {std::u16string{0xD83D, u'x'}, "\xef\xbf\xbdx"},  // high surrogate before no low one
      {std::u16string(1, 0), std::string(1, '\0')},
  };
  for (const Case& c : cases) EXPECT_EQ(qfn::Utf16ToUtf8(c.text), c.utf8) << c.utf8;
}

TEST(Utf8, LimitKeepsWholeCharactersOnly) {
  std::u16string text = u"a\u20acb";  // 1 + 3 + 1 bytes
  // The expected literal is split because a hex escape takes every hex digit after it: \xacb would
  // be read as one escape.
  EXPECT_EQ(qfn::Utf16ToUtf8(text, 5),
            "a\xe2\x82\xac"
            "b");
  EXPECT_EQ(qfn::Utf16ToUtf8(text, 4), "a\xe2\x82\xac");
  // After "a" two bytes are left and the euro sign needs three. The "b" behind it would fit, but
  // encoding stops at the first character that does not.
  EXPECT_EQ(qfn::Utf16ToUtf8(text, 3), "a") << "the euro sign does not fit: the text ends";
  EXPECT_EQ(qfn::Utf16ToUtf8(text, 0), "");
}

TEST(Utf8, EncodesTheLastCodePoint) {
  // EncodeUtf8 returns the count of bytes written, so the strings below are built with explicit
  // lengths. The asserts check that count before the bytes are read.
  char out[4];
  ASSERT_EQ(qfn::EncodeUtf8(0x10FFFF, out), 4u);
  EXPECT_EQ(std::string(out, 4), "\xf4\x8f\xbf\xbf");
  // 0x7FF and 0x800 lie on either side of the step from two bytes to three.
  ASSERT_EQ(qfn::EncodeUtf8(0x7FF, out), 2u);
  EXPECT_EQ(std::string(out, 2), "\xdf\xbf");
  ASSERT_EQ(qfn::EncodeUtf8(0x800, out), 3u);
  EXPECT_EQ(std::string(out, 3), "\xe0\xa0\x80");
}

}  // namespace

namespace {

struct DecodeCase {
  std::string utf8;
  std::u16string text;
  const char* what;
};

TEST(Utf8, DecodesToUtf16AndReplacesWhatIsNotWellFormed) {
  // Replacement goes byte by byte, not once per bad sequence: f4 90 80 80 gives four U+FFFD.
  const DecodeCase cases[] = {
      {"", u"", "empty"},
      {"Ab", u"Ab", "ASCII"},
      {"\xc3\xa9t\xc3\xa9", u"\u00e9t\u00e9", "two bytes"},
      {"\xe2\x82\xac", u"\u20ac", "three bytes"},
      {"\xf0\x9f\x98\x80", u"\U0001F600", "four bytes give a surrogate pair"},
      {"\xf4\x8f\xbf\xbf", u"\U0010FFFF", "the last code point"},
      {"\xc3", u"\uFFFD", "cut short"},
      {"\xe2\x82x", u"\uFFFD\uFFFDx", "cut short before ASCII: each byte replaced"},
      {"\xc0\xaf", u"\uFFFD\uFFFD", "overlong"},
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD", "an encoded surrogate"},
      {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", "above U+10FFFF"},
      {"\x80z", u"\uFFFDz", "a lone continuation byte"},
      {std::string(1, '\0'), std::u16string(1, u'\0'), "NUL is a character"},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(qfn::Utf8ToUtf16(c.utf8), c.text) << c.what;
}

TEST(Utf8, DecodingUndoesEncoding) {
  std::u16string text = u"a\u00e9\u20ac\U0001F600z";
  EXPECT_EQ(qfn::Utf8ToUtf16(qfn::Utf16ToUtf8(text)), text);
}

}  // namespace

TEST(Utf8Prefix, CutsOnCharacterBoundaries) {
  struct Case {
    std::string text;
    // The limit counts bytes: of two three-byte characters, a limit of 5 keeps one, 3 bytes.
    size_t limit;
    std::string kept;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"a\xC3\xA8", 2, "a"},  // the cut falls inside the two-byte character
      {"a\xC3\xA8", 3, "a\xC3\xA8"},
      {"\xE3\x81\x88\xE3\x81\x88", 5, "\xE3\x81\x88"},
      {"\xF0\x9F\x98\x80x", 3, ""},
      {"xyz", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.kept, std::string(qfn::Utf8Prefix(c.text, c.limit))) << c.text << " " << c.limit;
}

TEST(IsValidUtf8, WellFormedTextOnly) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII !!!", true},
      {"\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC4\xC9\xE2\xD2\x40\xC6\xE4\xD3\xD3\x5E\xE6", false},  // "DISK FULL;W" in EBCDIC
      {"\xC3", false},                                          // cut short
      {"\xC0\xAF", false},                                      // overlong
      {"\xED\xA0\x80", false},                                  // a surrogate
      {"\xF4\x90\x80\x80", false},                              // above U+10FFFF
      {"a\x80", false},                                         // a lone continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(qfn::IsValidUtf8(c.text), c.valid) << c.text;
}
