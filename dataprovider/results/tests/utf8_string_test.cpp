// UTF8String through the national-language layer's real converters, with hand-written
// EBCDIC (code page 37) and UTF-16LE bytes.
#include "gnxhost_runtime/utf8_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "process_locale.h"
#include "qlctext/nls2.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

// Wide text from little-endian UTF-16 bytes written out by hand.
std::u16string wideFromBytes(const std::vector<uint8_t>& bytes) {
  std::u16string wide(bytes.size() / 2, u'\0');
  // The low byte comes first, so 0xAC, 0x20 becomes 0x20AC. Building the value with shifts gives
  // the same result on a host of either byte order.
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return wide;
}

// The text an object holds after a failed conversion, in place of the input.
constexpr const char* kUnconvertible = "<UNABLE TO CONVERT TO UTF8>";

TEST(UTF8String, FromEbcdicLocalText) {
  // Must outlive the conversions below, because its destructor takes the process locale away
  // again.
  ProcessLocale cp37(37);
  struct Case {
    const char* ebcdic;
    const char* utf8;
  } cases[] = {
      {"\xC8\x51\x93\x93\x96", "H\xC3\xA9llo"},                  // Héllo
      {"\xC1\x40\xF1\x4B\xF2", "A 1.2"},
      {"\x43\xCC\xDC\x59", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},  // äöüß
  };
  for (const Case& c : cases) {
    UTF8String from_local;
    // Despite its name, this call reads the bytes in the code page of the process locale, here 37,
    // so it yields the same text as the EBCDIC call below.
    from_local.initFromASCIIString(c.ebcdic);
    EXPECT_STREQ(from_local.getUTF8Value(), c.utf8);
    // Lengths count bytes, not characters: the first case has five characters and a length of 6,
    // because the accented letter takes two bytes.
    EXPECT_EQ(from_local.getLength(), static_cast<int32_t>(std::strlen(c.utf8)));
    UTF8String from_ebcdic;
    from_ebcdic.initFromEBCDICString(c.ebcdic);
    EXPECT_STREQ(from_ebcdic.getUTF8Value(), c.utf8);
    EXPECT_STREQ(from_ebcdic.getEBCDICValue(), c.ebcdic);  // the text it was made from
    EXPECT_EQ(from_ebcdic.getEBCDICLength(), static_cast<int32_t>(std::strlen(c.ebcdic)));
  }
}

TEST(UTF8String, ToEbcdic) {
  struct Case {
    const char* utf8;
    const char* ebcdic;
  } cases[] = {
      {"H\xC3\xA9llo 1", "\xC8\x51\x93\x93\x96\x40\xF1"},
      {"a-z_", "\x81\x60\xA9\x6D"},
      {"", ""},
  };
  for (const Case& c : cases) {
    UTF8String text;
    text.initFromUTF8String(c.utf8);
    // The EBCDIC form is made on demand. Its length stays 0 until getEBCDICValue has been called,
    // so the order of these three checks matters.
    EXPECT_EQ(text.getEBCDICLength(), 0);
    EXPECT_STREQ(text.getEBCDICValue(), c.ebcdic) << c.utf8;
    EXPECT_EQ(text.getEBCDICLength(), static_cast<int32_t>(std::strlen(c.ebcdic)));
  }
  UTF8String broken;
  broken.setUTF8Value("ab\xC3");  // ends inside a character: the substitute character
  EXPECT_STREQ(broken.getEBCDICValue(), "\x81\x82\x3F");
}

TEST(UTF8String, FromUtf16LittleEndian) {
  // In the second case the units 0xD83D and 0xDE00 form one character: 0x3D shifted left by 10,
  // plus 0x200 and 0x10000, is 0x1F600, which takes four bytes in UTF-8.
  struct Case {
    std::vector<uint8_t> bytes;
    const char* utf8;
  } cases[] = {
      {{0x48, 0x00, 0xE9, 0x00, 0xAC, 0x20}, "H\xC3\xA9\xE2\x82\xAC"},          // Hé€
      {{0x3D, 0xD8, 0x00, 0xDE, 0x21, 0x00}, "\xF0\x9F\x98\x80!"},             // a surrogate pair
      {{0x41, 0x00, 0x3D, 0xD8}, "A\xEF\xBF\xBD"},  // ends inside a pair: the replacement character
      {{}, ""},
  };
  for (const Case& c : cases) {
    qtest::TraceCapture trace(nullptr);
    std::u16string wide = wideFromBytes(c.bytes);
    UTF8String text;
    text.initFromWideString(wide.c_str());
    EXPECT_STREQ(text.getUTF8Value(), c.utf8);
    // A pair cut in half is replaced within the text and does not count as a conversion error.
    EXPECT_FALSE(trace.Has("Error in NLS2_TranslateString")) << trace.Text();
  }
}

TEST(UTF8String, FromUtf8LocalText) {
  ProcessLocale utf8(NLS2_UTF_8);
  // Local text that is already UTF-8 is still checked, not just copied: the lone 0xC3 at the end
  // becomes three bytes, so "abc" plus one byte grows from length 4 to 6.
  struct Case {
    const char* local;
    const char* utf8;
  } cases[] = {
      {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
      {"abc\xC3", "abc\xEF\xBF\xBD"},  // ends inside a character: the replacement character
      {"", ""},
  };
  for (const Case& c : cases) {
    UTF8String text;
    text.initFromASCIIString(c.local);
    EXPECT_STREQ(text.getUTF8Value(), c.utf8);
    EXPECT_EQ(text.getLength(), static_cast<int32_t>(std::strlen(c.utf8)));
  }
}

TEST(UTF8String, TextThatDoesNotConvert) {
  ProcessLocale unknown(4711);  // a code page without a converter
  qtest::TraceCapture trace(nullptr);
  UTF8String text;
  text.initFromASCIIString("abc");
  EXPECT_STREQ(text.getUTF8Value(), kUnconvertible);
  // The length belongs to the replacement text, not to the three bytes of input.
  EXPECT_EQ(text.getLength(), static_cast<int32_t>(std::strlen(kUnconvertible)));
  EXPECT_TRUE(trace.Has("Error in NLS2_toUTF8.  Error is ")) << trace.Text();
}

// The null texts differ by source: the local, EBCDIC and wide calls give "<NULL>" with length 6,
// the UTF-8 calls "NULL" with length 4. With a null pointer the length argument is ignored, so 9
// still yields 4.
TEST(UTF8String, NullsEqualityCopiesAndConcatenation) {
  struct Case {
    void (*make)(UTF8String&);
    const char* text;
    int32_t length;
  } cases[] = {
      {[](UTF8String& s) { s.initFromASCIIString(nullptr); }, "<NULL>", 6},
      {[](UTF8String& s) { s.initFromEBCDICString(nullptr); }, "<NULL>", 6},
      {[](UTF8String& s) { s.initFromWideString(nullptr); }, "<NULL>", 6},
      {[](UTF8String& s) { s.initFromUTF8String(nullptr); }, "NULL", 4},
      {[](UTF8String& s) { s.initFromUTF8String(nullptr, 9); }, "NULL", 4},
      {[](UTF8String& s) { s.initFromUTF8String("abcdef", 3); }, "abc", 3},
  };
  for (const Case& c : cases) {
    UTF8String s;
    c.make(s);
    EXPECT_STREQ(s.getUTF8Value(), c.text);
    EXPECT_EQ(s.getLength(), c.length);
  }
  UTF8String empty;
  // An object that was never filled returns a null pointer, yet its deep copy holds "<NULL>", so
  // the copy is not identical to its source.
  EXPECT_EQ(empty.getUTF8Value(), nullptr);
  EXPECT_EQ(empty.getLength(), 0);
  EXPECT_STREQ(empty.getDeepCopy()->getUTF8Value(), "<NULL>");

  UTF8String ab, ab_nul, ab2;
  ab.initFromUTF8String("ab");
  // The explicit length keeps the zero byte as part of the text. Equality therefore sees 3 bytes
  // against 2, although both read "ab" as C strings.
  ab_nul.initFromUTF8String("ab\0", 3);
  ab2.initFromUTF8String("ab");
  EXPECT_FALSE(ab.isEqual(ab_nul));
  EXPECT_TRUE(ab.isEqual(ab2));
  ab.concat(ab2);
  EXPECT_STREQ(ab.getUTF8Value(), "abab");
  EXPECT_EQ(ab.getLength(), 4);
  auto copy = ab.getDeepCopy();
  EXPECT_TRUE(copy->isEqual(ab));
  // This compares pointers: the copy must have a buffer of its own.
  EXPECT_NE(copy->getUTF8Value(), ab.getUTF8Value());
}

}  // namespace
}  // namespace gnxhost
