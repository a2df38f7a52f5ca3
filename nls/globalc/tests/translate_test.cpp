// NLS1_TranslateString over the GlobalC kit's code pages.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>

#include "qlc/nls1.h"

using namespace std::string_literals;

namespace {

// UTF-16 in the machine's byte order (little-endian here), as bytes.
std::string unicode(const std::u16string& text) {
  // The length is doubled because size() counts 16-bit units, and zero bytes inside the text have
  // to be kept.
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// The double-byte code of a character in EBCDIC 930, from ICU directly.
std::string dbcs930(char16_t unit) {
  // Room for the four bytes expected: a shift byte, the two-byte code and the shift back.
  char out[8];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_convert("ibm-930", "UTF-16LE", out, sizeof out,
                           reinterpret_cast<const char*>(&unit), 2, &err);
  EXPECT_EQ(n, 4);  // SO, two bytes, SI
  // The shift bytes are cut off so that each row can put its own around one or more characters.
  return std::string(out + 1, 2);
}

// One call and what it must give. Sizes and lengths are in bytes, or in characters with
// NLS1_CHARACTER_COUNT; a negative sourceLength means a terminated source. In the byte rows,
// result is what was written and count is how much of the source was used.
struct Translation {
  const char* what;
  uint32_t targetCodepage;
  int32_t targetSize;
  uint32_t sourceCodepage;
  std::string source;
  int32_t sourceLength;
  uint32_t options;
  int32_t result;
  int32_t count;
  int rc;
  std::string output;
};

void run(const Translation& t) {
  SCOPED_TRACE(t.what);
  // The filler shows where the call wrote: a byte past the target size that is no longer 0x7F is
  // an overrun.
  std::string target(64, '\x7F');
  // Several zero bytes, because a UTF-16 source needs a two-byte terminator.
  std::string source = t.source + std::string(4, '\0');  // terminated for negative lengths
  // No row expects -5, so an output that is never written is noticed.
  int32_t count = -5;
  int rc = -5;
  int32_t result = NLS1_TranslateString(t.targetCodepage, target.data(), t.targetSize,
                                        t.sourceCodepage, source.data(), t.sourceLength, &count,
                                        t.options, &rc);
  EXPECT_EQ(result, t.result);
  EXPECT_EQ(count, t.count);
  EXPECT_EQ(rc, t.rc);
  // Only as many bytes as the row lists are compared, so a row with an empty output checks no
  // text.
  EXPECT_EQ(target.substr(0, t.output.size()), t.output);
  // Nothing beyond the target size.
  if (t.targetSize >= 0 && !(t.options & NLS1_CHARACTER_COUNT)) {
    EXPECT_EQ(target[static_cast<size_t>(t.targetSize)], '\x7F');
  }
}

// In code page 930 the byte 0E switches to double-byte characters and 0F switches back; outside
// such a run, bytes are EBCDIC, with A at C1 and the blank at 40.
constexpr uint32_t kLatin1 = 819, kEbcdic = 37, kUnicode = 1200, kShiftJis = 943,
                   kStateful = 930;

TEST(Nls1Translate, SingleByteAndUnicode) {
  // A code of 40 means that text was cut. Only whole characters are written: 7 bytes of UTF-16
  // hold three units, so the result is 6 and the count 3. Expected texts that contain a zero byte
  // use the s suffix, as a plain literal would end there.
  const Translation cases[] = {
      {"cut short", kLatin1, 6, kLatin1, "abcdefghij", 10, 0, 6, 6, 40, "abcdef"},
      {"only blanks left out", kLatin1, 6, kLatin1, "abcdef    ", 10, NLS1_BLANK_TOLERANT, 6, 6,
       0, "abcdef"},
      {"more than blanks left out", kLatin1, 6, kLatin1, "abcdef  x ", 10, NLS1_BLANK_TOLERANT,
       6, 6, 40, "abcdef"},
      {"EBCDIC blanks of an EBCDIC source", kLatin1, 2, kEbcdic, "\x81\x82\x40\x40", 4,
       NLS1_BLANK_TOLERANT, 2, 2, 0, "ab"},
      {"unicode into single-byte", kLatin1, 15, kUnicode, unicode(u"abcdefghij"), 20, 0, 10, 20,
       0, "abcdefghij"},
      {"single-byte into small unicode", kUnicode, 7, kLatin1, "abcde", 5, 0, 6, 3, 40,
       unicode(u"abc")},
      {"unicode target too small", kUnicode, 1, kLatin1, "a", 1, 0, -1, 0, 40, ""},
      {"unicode into unicode", kUnicode, 4, kUnicode, unicode(u"abc"), 6, 0, 4, 4, 40,
       unicode(u"ab")},
      {"terminated source", kLatin1, 10, kLatin1, "abc", -1, 0, 4, 3, 0, "abc\0"s},
      {"terminated source, no room", kLatin1, 3, kLatin1, "abc", -1, 0, 3, 3, 0, "abc\x7F"},
      {"terminated unicode source", kLatin1, 10, kUnicode, unicode(u"ab"), -1, 0, 3, 4, 0,
       "ab\0"s},
      {"terminator", kLatin1, 10, kLatin1, "abc", 3, NLS1_TERMINATE, 4, 3, 0, "abc\0"s},
      {"terminator kept when cut", kLatin1, 4, kLatin1, "abcdef", 6, NLS1_TERMINATE, 4, 3, 40,
       "abc\0"s},
      {"unicode terminator", kUnicode, 6, kLatin1, "ab", 2, NLS1_TERMINATE, 6, 2, 0,
       unicode(u"ab") + "\0\0"s},
      {"empty source with terminator", kLatin1, 1, kLatin1, "", 0, NLS1_TERMINATE, 1, 0, 0,
       "\0"s},
      {"empty source", kLatin1, 5, kLatin1, "", 0, 0, 0, 0, 0, ""},
      {"no mode", kLatin1, 10, kLatin1, "abc", 3, 4, -1, 0, 2, ""},
      {"fill", kLatin1, 10, kLatin1, "abc", 3, NLS1_BLANK_FILL, 10, 3, 0, "abc       "},
      {"fill with EBCDIC blanks", kEbcdic, 4, kLatin1, "ab", 2, NLS1_BLANK_FILL, 4, 2, 0,
       "\x81\x82\x40\x40"},
      {"fill and terminator", kLatin1, 6, kLatin1, "ab", 2, NLS1_BLANK_FILL | NLS1_TERMINATE, 6,
       2, 0, "ab   \0"s},
      {"fill unicode", kUnicode, 8, kLatin1, "ab", 2, NLS1_BLANK_FILL, 8, 2, 0,
       unicode(u"ab  ")},
  };
  for (const Translation& t : cases) run(t);
}

TEST(Nls1Translate, CharacterCountMode) {
  // Each character takes two bytes, so a length of 2 covers the first four bytes of the six.
  const std::string aiu = "\x82\xA0\x82\xA2\x82\xA4";  // three hiragana in Shift-JIS
  // Both numbers count characters here. A terminator adds one to each: three letters give 4 and 4.
  const Translation cases[] = {
      {"characters in, characters out", kShiftJis, 5, kShiftJis, aiu, 2, NLS1_CHARACTER_COUNT,
       2, 2, 0, aiu.substr(0, 4)},
      {"cut by characters", kShiftJis, 2, kShiftJis, aiu, 3, NLS1_CHARACTER_COUNT, 2, 2, 40,
       aiu.substr(0, 4)},
      {"unicode target", kUnicode, 3, kLatin1, "abcdef", 4, NLS1_CHARACTER_COUNT, 3, 3, 40,
       unicode(u"abc")},
      {"invalid option", kLatin1, 3, kLatin1, "abc", 3, NLS1_CHARACTER_COUNT | 4, 0, 0, 2, ""},
      {"terminator counts one", kLatin1, 5, kLatin1, "abc", 3,
       NLS1_CHARACTER_COUNT | NLS1_TERMINATE, 4, 4, 0, "abc\0"s},
  };
  for (const Translation& t : cases) run(t);
}

TEST(Nls1Translate, MultiByteAndShiftSensitive) {
  const std::string day = dbcs930(u'\u65E5');
  const std::string book = dbcs930(u'\u672C');
  // Shift bytes use up target space. One double-byte character needs 4 bytes and two need 6, so a
  // target of 5 takes only the first. A target of 3 holds just the empty shift pair, and none of
  // the source is used. The literal "\x82\xA0" "A" is split because the A would otherwise be read
  // as part of the hex escape.
  const Translation cases[] = {
      {"shift-jis into unicode", kUnicode, 10, kShiftJis, "\x82\xA0" "A", 3, 0, 4, 3, 0,
       unicode(u"\u3042A")},
      {"incomplete last character", kUnicode, 10, kShiftJis, "\x82\xA0\x82", 3, 0, 2, 2, 0,
       unicode(u"\u3042")},
      {"double then single byte", kStateful, 10, kUnicode, unicode(u"\u65E5A"), 4, 0, 5, 4, 0,
       "\x0E" + day + "\x0F\xC1"},
      {"leave byte appended", kStateful, 10, kUnicode, unicode(u"A\u65E5"), 4, 0, 5, 4, 0,
       "\xC1\x0E" + day + "\x0F"},
      {"last double-byte character gives way", kStateful, 5, kUnicode,
       unicode(u"\u65E5\u672C"), 4, 0, 4, 2, 40, "\x0E" + day + "\x0F"},
      {"no room for any", kStateful, 3, kUnicode, unicode(u"\u65E5"), 2, 0, 2, 0, 40,
       "\x0E\x0F"},
      {"stateful into unicode", kUnicode, 10, kStateful, "\xC1\x0E" + day + "\x0F\xC2", 6, 0, 6,
       6, 0, unicode(u"A\u65E5B")},
      {"stateful blanks are single-byte", kUnicode, 2, kStateful, "\xC1\x40\x0E" + book + "\x0F",
       6, NLS1_BLANK_TOLERANT, 2, 1, 40, unicode(u"A")},
      {"stateful trailing blanks excused", kUnicode, 2, kStateful,
       "\x0E" + book + "\x0F\x40\x40", 6, NLS1_BLANK_TOLERANT, 2, 3, 0, unicode(u"\u672C")},
      {"stateful to stateful with fill", kStateful, 8, kStateful, "\x0E" + day + "\x0F", 4,
       NLS1_BLANK_FILL, 8, 4, 0, "\x0E" + day + "\x0F\x40\x40\x40\x40"},
      {"shift-jis into stateful", kStateful, 10, kShiftJis, "A\x93\xFA", 3, 0, 5, 3, 0,
       "\xC1\x0E" + day + "\x0F"},
  };
  for (const Translation& t : cases) run(t);
}

// Two shift bytes in a row: the second starts a character.
TEST(Nls1Translate, SecondShiftByteStartsACharacter) {
  // The first 0E switches to double-byte mode, the second pairs with 45, and 41 is left without a
  // partner.
  const std::string source = "\x0E\x0E\x45\x41";
  char target[16];
  int32_t count = 0;
  int rc = -1;
  int32_t result = NLS1_TranslateString(kUnicode, target, sizeof target, kStateful,
                                        source.data(), 4, &count, 0, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(result, 2);  // one character from the bytes 0E 45
  EXPECT_EQ(count, 3);   // the last byte is half a character
}

// A bad code page is found before any output is touched, so the target and the count keep their
// starting values. This differs from the row with no mode above, where the count is set to 0.
TEST(Nls1Translate, InvalidCodePages) {
  struct Case {
    uint32_t target;
    uint32_t source;
    int rc;
  } cases[] = {
      {kLatin1, 4242, 37},  // not in the tables
      {4242, kLatin1, 37},
      {kLatin1, 423, 30},   // listed, but its data cannot be loaded
      {423, 4242, 37},      // the source's code wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " <- " << c.source);
    // Seven letters and a terminator fill the array, so the comparison below covers all of it.
    char target[8] = "xxxxxxx";
    int32_t count = -5;
    int rc = 0;
    EXPECT_EQ(NLS1_TranslateString(c.target, target, 8, c.source, "abc", 3, &count, 0, &rc), -1);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(count, -5);
    EXPECT_STREQ(target, "xxxxxxx");
  }
}

}  // namespace
