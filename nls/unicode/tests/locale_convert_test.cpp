// Conversions between a locale's code page and UTF-8 or UTF-16.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <functional>
#include <string>

#include "nls_test_support.h"

using namespace nls_test;

namespace {

class LocaleConvertTest : public ::testing::Test {
 protected:
  void SetUp() override { pinDefaultLocale(); }
};

TEST_F(LocaleConvertTest, Utf8RoundTripThroughLatin1) {
  LocalePtr latin1 = localeWithCodepage(819);
  char utf8[16];
  int32_t status = -1;
  // Length -1: zero-terminated; ICU adds a zero after the output.
  int32_t n = NLS2_toUTF8(latin1.get(), "caf\xE9", -1, utf8, sizeof utf8, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(n, 5);
  EXPECT_STREQ(utf8, "caf\xC3\xA9");

  char back[16];
  n = NLS2_fromUTF8(latin1.get(), back, sizeof back, utf8, n, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bytes(back, n), "caf\xE9");

  n = NLS2_toUTF8(latin1.get(), "caf\xE9", 4, utf8, 3, &status);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(status, NLS2_BUFFER_OVERFLOW);
}

// In a UTF-8 locale both directions write what ICU's UTF-8 conversion writes: the same
// bytes, a terminator when there is room, U+FFFD for ill-formed text, an overflow status
// when the text does not fit.
TEST_F(LocaleConvertTest, Utf8LocaleWritesWhatTheConversionWrites) {
  LocalePtr utf8 = localeWithCodepage(1208);
  ASSERT_NE(utf8, nullptr);
  struct Case {
    std::string text;
    int32_t length;    // -1: up to the terminator
    int32_t capacity;  // of the target
  } cases[] = {
      {"", -1, 8},
      {"", 0, 0},
      {"abc", -1, 8},
      {"abc", -1, 3},  // exactly fits: no terminator
      {"abc", -1, 2},  // too small
      {"caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9", -1, 32},
      {"\xF0\x9F\x98\x80 and \xE2\x82\xAC", -1, 32},
      {std::string("a\0b", 3), 3, 8},  // a zero inside the length is text
      {"a\x80"
       "b",
       -1, 16},                  // ill-formed: a lone continuation byte
      {"ab\xC3", -1, 16},        // cut sequence at the end
      {"\xED\xA0\x80", -1, 16},  // encoded surrogate
      {std::string(100, 'x'), -1, 128},
      {std::string(100, 'x') + "\xC3\xA9", -1, 101},
  };
  for (const Case& c : cases) {
    for (bool to : {true, false}) {
      SCOPED_TRACE(testing::Message() << '"' << c.text << "\" length " << c.length << " capacity "
                                      << c.capacity << (to ? " to" : " from"));
      std::string ours(static_cast<size_t>(c.capacity) + 4, 'x');
      std::string icu = ours;
      int32_t status = -1;
      int32_t n =
          to ? NLS2_toUTF8(utf8.get(), c.text.data(), c.length, ours.data(), c.capacity, &status)
             : NLS2_fromUTF8(utf8.get(), ours.data(), c.capacity, c.text.data(), c.length, &status);
      UErrorCode err = U_ZERO_ERROR;
      const int32_t length =
          c.length < 0 ? static_cast<int32_t>(std::strlen(c.text.c_str())) : c.length;
      int32_t want =
          ucnv_convert("utf-8", "utf-8", icu.data(), c.capacity, c.text.data(), length, &err);
      if (U_FAILURE(err)) {
        EXPECT_EQ(status, static_cast<int32_t>(err));
        EXPECT_EQ(n, 0);
      } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(n, want);
        EXPECT_EQ(ours, icu);
      }
    }
  }
}

TEST_F(LocaleConvertTest, Utf16BothWays) {
  LocalePtr ebcdic = localeWithCodepage(37);
  char16_t wide[8];
  int32_t status = -1;
  int32_t n = NLS2_toUTF16(ebcdic.get(), "\xC8\x89", 2, wide, 8, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(wide[0], u'H');
  EXPECT_EQ(wide[1], u'i');

  char narrow[8];
  n = NLS2_fromUTF16(ebcdic.get(), u"Hi", sizeof narrow, narrow, -1, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bytes(narrow, n), "\xC8\x89");

  // The third argument is the capacity, whatever the fifth says.
  n = NLS2_fromUTF16(ebcdic.get(), u"Hello", 3, narrow, 5, &status);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(status, NLS2_BUFFER_OVERFLOW);
}

TEST_F(LocaleConvertTest, StringToUnicodeUsesCcsidAndUtf8) {
  LocalePtr ebcdic = localeWithCodepage(37);
  char utf8[16];
  int32_t status = -1;
  int32_t n = NLS2_StringToUnicode(ebcdic.get(), utf8, sizeof utf8, "\xC8\x89", 2, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bytes(utf8, n), "Hi");
  char back[16];
  n = NLS2_UnicodeToString(ebcdic.get(), back, sizeof back, "Hi", 2, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bytes(back, n), "\xC8\x89");

  // 57359 is one of the layer's own ids, not a CCSID: these calls do not map it.
  LocalePtr utf16 = localeWithCodepage(57359);
  n = NLS2_StringToUnicode(utf16.get(), utf8, sizeof utf8, "H\0"
                           "i\0", 4, &status);
  EXPECT_EQ(n, 0);
  EXPECT_GT(status, 0);
}

TEST_F(LocaleConvertTest, ReleasedLocaleGives38) {
  NLS2_Locale* gone = releasedLocale();
  char out[8];
  char16_t wide[8];
  const std::function<int32_t(int32_t*)> calls[] = {
      [&](int32_t* s) { return NLS2_toUTF8(gone, "a", 1, out, 8, s); },
      [&](int32_t* s) { return NLS2_fromUTF8(gone, out, 8, "a", 1, s); },
      [&](int32_t* s) { return NLS2_toUTF16(gone, "a", 1, wide, 8, s); },
      [&](int32_t* s) { return NLS2_fromUTF16(gone, u"a", 8, out, 1, s); },
      [&](int32_t* s) { return NLS2_StringToUnicode(gone, out, 8, "a", 1, s); },
      [&](int32_t* s) { return NLS2_UnicodeToString(gone, out, 8, "a", 1, s); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    int32_t status = 0;
    EXPECT_EQ(calls[i](&status), 0);
    EXPECT_EQ(status, NLS2_INVALID_LOCALE);
  }
}

}  // namespace
