// Collation, search, case mapping and the single-character helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "nls2_internal.h"
#include "nls_test_support.h"

using namespace nls_test;
using namespace std::string_literals;

namespace {

class CollateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pinDefaultLocale();
    utf8 = localeWithCodepage(1208);
    ASSERT_NE(utf8, nullptr);
  }
  LocalePtr utf8;
};

TEST_F(CollateTest, StrcollOrders) {
  const std::string aEacute = "a\xC3\xA9";  // a, e-acute: three bytes
  struct Case {
    std::string s1;
    int32_t len1;
    std::string s2;
    int32_t len2;
    uint32_t options;
    int32_t order;
  } cases[] = {
      {"abc", -1, "abd", -1, 0, -1},
      {"abd", -1, "abc", -1, 0, 1},
      {"abc", -1, "abc", -1, 0, 0},
      {"a", -1, "A", -1, 0, -1},  // tertiary: case counts
      {"ab  ", -1, "ab", -1, 0, 1},
      {"ab  ", -1, "ab", -1, SORT_IGNORETRAILING, 0},
      {"ab\t", -1, "ab ", -1, SORT_IGNORETRAILING, 0},
      // Blanks beyond ASCII (an ideographic space) among ASCII ones are trailing too; a
      // letter beyond ASCII ends them.
      {"ab \xE3\x80\x80\t", -1, "ab", -1, SORT_IGNORETRAILING, 0},
      {"ab\xE3\x80\x80x\t", -1, "ab", -1, SORT_IGNORETRAILING, 1},
      {aEacute + " \xE3\x80\x80", -1, aEacute, -1, SORT_IGNORETRAILING, 0},
      // A zero inside the given length ends the trailing blanks; those after it count.
      {"ab \0 "s, 5, "ab", -1, SORT_IGNORETRAILING, 1},
      {"ab \0"s, 4, "ab", -1, SORT_IGNORETRAILING, 0},
      {"abX", 2, "ab", -1, 0, 0},  // lengths cut the strings
      // Callers set bits that mean nothing here.
      {"abc", -1, "abd", -1, 0x4 | 0x20 | 0x80000000u, -1},
      // Whole characters only: a cut e-acute is left out, never read past.
      {aEacute, 2, "a", -1, CHARBASED, 0},
      {aEacute, 3, aEacute, -1, CHARBASED, 0},
      {aEacute, -1, "a", -1, CHARBASED, 1},
      {"ab\0cd"s, 5, "ab", -1, CHARBASED, 0},  // the walk stops at a zero byte
      // Text around the length that is converted without an allocation (127 units and
      // a terminator) and well past it.
      {std::string(127, 'x') + "a", -1, std::string(127, 'x') + "b", -1, 0, -1},
      {std::string(126, 'x') + "b", -1, std::string(126, 'x') + "a", -1, 0, 1},
      {std::string(300, 'x') + "a", -1, std::string(300, 'x') + "b", -1, 0, -1},
      {"ab" + std::string(200, ' '), -1, "ab", -1, SORT_IGNORETRAILING, 0},
      {"ab" + std::string(200, ' '), -1, "ab", -1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s1 << "/" << c.len1 << " vs " << c.s2 << " opt "
                                    << std::hex << c.options);
    int32_t status = -1;
    EXPECT_EQ(NLS2_Strcoll(utf8.get(), c.s1.data(), c.len1, c.s2.data(), c.len2, c.options,
                           &status),
              c.order);
    EXPECT_EQ(status, 0);
  }
}

// UTF-8 text is compared as it stands, text of other code pages after its conversion: the
// same words in UTF-8 and in Latin-1 order alike, with every option, ill-formed UTF-8
// included (it takes the conversion).
TEST_F(CollateTest, Utf8OrdersAsTheSameTextOfAnotherCodepage) {
  LocalePtr latin1 = localeWithCodepage(819);
  ASSERT_NE(latin1, nullptr);
  // Latin-1 words: letters beyond ASCII, case, blanks (tab, no-break space) at the end.
  const std::vector<std::string> words = {
      "",       "a",       "A",       "ab",        "ab ",      "ab\t ",
      "ab\xA0", "ab\xA0x", "caf\xE9", "cafe",      "caf\xC9 ", "\xE9t\xE9",
      "ete",    "\xF6",    "z",       "Stra\xDFe", "Strasse",  std::string(150, 'x') + "\xE9",
  };
  auto toUtf8 = [](const std::string& latin) {
    std::string out;
    for (unsigned char c : latin) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  };
  for (uint32_t options :
       {0u, static_cast<uint32_t>(SORT_IGNORETRAILING), static_cast<uint32_t>(CHARBASED)}) {
    for (const std::string& a : words) {
      for (const std::string& b : words) {
        SCOPED_TRACE(testing::Message() << a << " vs " << b << " options " << options);
        int32_t status = -1;
        const int32_t want =
            NLS2_Strcoll(latin1.get(), a.c_str(), -1, b.c_str(), -1, options, &status);
        ASSERT_EQ(status, 0);
        const std::string a8 = toUtf8(a), b8 = toUtf8(b);
        EXPECT_EQ(NLS2_Strcoll(utf8.get(), a8.c_str(), -1, b8.c_str(), -1, options, &status), want);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(NLS2_Strcoll(utf8.get(), a8.data(), static_cast<int32_t>(a8.size()), b8.data(),
                               static_cast<int32_t>(b8.size()), options, &status),
                  want);
        EXPECT_EQ(status, 0);
      }
    }
  }
  // Ill-formed UTF-8: a lone continuation byte, a cut sequence, an encoded surrogate, an
  // over-long form. Each still orders against its neighbours both ways round.
  for (const std::string& bad : {"a\x80"s, "ab\xC3"s, "\xED\xA0\x80"s, "\xC0\xAF"s}) {
    SCOPED_TRACE(bad);
    int32_t status = -1;
    int32_t forward =
        NLS2_Strcoll(utf8.get(), bad.c_str(), -1, "ab", -1, SORT_IGNORETRAILING, &status);
    EXPECT_EQ(status, 0);
    int32_t backward =
        NLS2_Strcoll(utf8.get(), "ab", -1, bad.c_str(), -1, SORT_IGNORETRAILING, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(forward, -backward);
  }
}

// The collator follows the locale's ICU name.
TEST_F(CollateTest, StrcollFollowsLocale) {
  int32_t status = 0;
  LocalePtr swedish = getLocale(0x02F00008u, 1208, 0, &status);  // sv_SE
  ASSERT_NE(swedish, nullptr);
  const char* oUmlaut = "\xC3\xB6";
  EXPECT_EQ(NLS2_Strcoll(utf8.get(), oUmlaut, -1, "z", -1, 0, &status), -1);
  EXPECT_EQ(NLS2_Strcoll(swedish.get(), oUmlaut, -1, "z", -1, 0, &status), 1);
  EXPECT_EQ(status, 0);
}

// A thread that compares with one locale again and again still sees every change of it:
// its language and code page set by this thread or another, and its release.
TEST_F(CollateTest, StrcollSeesEveryChangeOfItsLocale) {
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0x03480001u, 1208, 0, &status);  // en_US
  ASSERT_NE(locale, nullptr);
  const char* oUmlaut = "\xC3\xB6";
  EXPECT_EQ(NLS2_Strcoll(locale, oUmlaut, -1, "z", -1, 0, &status), -1);
  EXPECT_EQ(NLS2_Strcoll(locale, oUmlaut, -1, "z", -1, 0, &status), -1);
  ASSERT_EQ(NLS2_SetLocaleNumInfo(locale, NLS2_LANGUAGE_ID, 0x02F00008u, 0), 0);  // sv_SE
  EXPECT_EQ(NLS2_Strcoll(locale, oUmlaut, -1, "z", -1, 0, &status), 1);
  // Latin-1 from another thread: the one byte of the o umlaut is now a character.
  std::thread([&] {
    EXPECT_EQ(NLS2_SetLocaleNumInfo(locale, NLS2_CODEPAGE_ID, 819, 0), 0);
  }).join();
  EXPECT_EQ(NLS2_Strcoll(locale, "\xF6", -1, "z", -1, 0, &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(NLS2_ReleaseLocale(locale), 0);
  EXPECT_EQ(NLS2_Strcoll(locale, "a", -1, "b", -1, 0, &status), 0);
  EXPECT_EQ(status, NLS2_INVALID_LOCALE);
}

TEST_F(CollateTest, StrcollFailures) {
  int32_t status = 0;
  EXPECT_EQ(NLS2_Strcoll(releasedLocale(), "a", -1, "b", -1, 0, &status), 0);
  EXPECT_EQ(status, NLS2_INVALID_LOCALE);
  // Lengths beyond 16 bits are refused before anything is read.
  EXPECT_EQ(NLS2_Strcoll(utf8.get(), "a", 40000, "b", -1, 0, &status), 0);
  EXPECT_EQ(status, NLS2_INVALID_PARAMETER);
  EXPECT_EQ(NLS2_Strcoll(utf8.get(), "a", 1, "b", -40000, 0, &status), 0);
  EXPECT_EQ(status, NLS2_INVALID_PARAMETER);
  LocalePtr broken = localeWithCodepage(57355);
  EXPECT_EQ(NLS2_Strcoll(broken.get(), "a", -1, "b", -1, 0, &status), 0);
  EXPECT_GT(status, 0);
}

TEST_F(CollateTest, FindstrCases) {
  struct Case {
    const char* s1;
    int32_t len1;
    const char* s2;
    int32_t len2;
    uint32_t options;
    int32_t found;
  } cases[] = {
      {"Hello", -1, "ell", -1, 0, 1},
      {"Hello", -1, "ELL", -1, 0, 0},
      {"Hello", -1, "ELL", -1, IGNORECASE, 1},
      {"Hello", -1, "", -1, 0, 1},
      {"Hello", 3, "llo", -1, 0, 0},  // the length cuts string 1
      {"Hello", -1, "lloX", 3, 0, 1},
      {"Stra\xC3\x9F" "e", -1, "SS", -1, IGNORECASE, 0},  // exact: no folding of sharp s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s1 << " / " << c.s2);
    EXPECT_EQ(NLS2_Findstr(utf8.get(), c.s1, c.len1, c.s2, c.len2, c.options), c.found);
  }
  EXPECT_EQ(NLS2_Findstr(releasedLocale(), "Hello", -1, "ell", -1, 0), -1);
}

// Lower-casing that makes a string longer does not fit and fails.
TEST_F(CollateTest, FindstrLongerLowerCaseFails) {
  int32_t status = 0;
  LocalePtr turkish = getLocale(0x03180027u, 1208, 0, &status);  // tr_TR
  ASSERT_NE(turkish, nullptr);
  // Capital I with dot above lower-cases to i and a combining dot outside tr.
  EXPECT_EQ(NLS2_Findstr(utf8.get(), "\xC4\xB0", -1, "i", -1, IGNORECASE), -1);
  EXPECT_EQ(NLS2_Findstr(turkish.get(), "\xC4\xB0", -1, "i", -1, IGNORECASE), 1);
}

TEST_F(CollateTest, MapStringCases) {
  struct Case {
    const char* source;
    uint32_t options;
    int32_t result;
    const char* output;
  } cases[] = {
      {"abc", NLS2_MAP_UPPER, 3, "ABC"},
      {"ABC", NLS2_MAP_LOWER, 3, "abc"},
      {"\xC3\x84rger", NLS2_MAP_FOLDCASE, 6, "\xC3\xA4rger"},
      {"abc", 0x1, NLS2_INVALID_PARAMETER, nullptr},
      {"abc", NLS2_MAP_UPPER | NLS2_MAP_LOWER, NLS2_INVALID_PARAMETER, nullptr},
      // Room for one unit more than the source: sharp s becomes "SS", but
      // U+0390 upper-cases to three units and does not fit.
      {"\xC3\x9F", NLS2_MAP_UPPER, 2, "SS"},
      {"\xCE\x90", NLS2_MAP_UPPER, NLS2_BUFFER_OVERFLOW, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " " << std::hex << c.options);
    char dest[16] = {};
    EXPECT_EQ(NLS2_MapString(utf8.get(), dest, sizeof dest, c.source, -1, c.options), c.result);
    if (c.output != nullptr) {
      EXPECT_STREQ(dest, c.output);
    }
  }
  char dest[2];
  EXPECT_EQ(NLS2_MapString(utf8.get(), dest, sizeof dest, "abc", -1, NLS2_MAP_UPPER),
            NLS2_BUFFER_OVERFLOW);
  EXPECT_EQ(NLS2_MapString(releasedLocale(), dest, sizeof dest, "a", -1, NLS2_MAP_UPPER),
            NLS2_INVALID_LOCALE);
}

TEST_F(CollateTest, ByteLengthByLeadByte) {
  struct Case {
    const char* text;
    int32_t length;
  } cases[] = {{"A", 1},    {"\xC3", 2}, {"\xDF", 2}, {"\xE2", 3}, {"\xEF", 3},
               {"\xF0", 4}, {"\xF4", 4}, {"\x80", 1}, {"\xF8", 1}, {"\xF5", 1}};
  for (const Case& c : cases) {
    int32_t status = -1;
    EXPECT_EQ(NLS2_ByteLength(utf8.get(), c.text, &status), c.length)
        << std::hex << (0xFF & c.text[0]);
    EXPECT_EQ(status, 0);
  }
  int32_t status = 0;
  EXPECT_EQ(NLS2_ByteLength(releasedLocale(), "A", &status), 0);
  EXPECT_EQ(status, NLS2_INVALID_LOCALE);
}

TEST_F(CollateTest, StringToDoubleParsesCLocaleNumbers) {
  struct Case {
    std::string text;
    int32_t length;
    double value;
    int32_t consumed;  // 0: not a number
  } cases[] = {
      {"42", -1, 42.0, 2},
      {"  -3.5e2xyz", -1, -350.0, 8},
      {"+0.25", -1, 0.25, 5},
      {".5", -1, 0.5, 2},
      {"1234", 2, 12.0, 2},  // the length bounds the text
      {"3,5", -1, 3.0, 1},   // C form: the comma is not a decimal point
      {"0x10", -1, 0.0, 1},  // no hexadecimal
      {"abc", -1, 0.0, 0},
      {"inf", -1, 0.0, 0},
      {"nan", -1, 0.0, 0},
      {"", -1, 0.0, 0},
      {"-", -1, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const char* end = nullptr;
    double value = NLS2_StringToDouble(utf8.get(), c.text.c_str(), c.length, &end, 0);
    EXPECT_DOUBLE_EQ(value, c.value);
    EXPECT_EQ(end - c.text.c_str(), c.consumed);
  }
}

TEST_F(CollateTest, StrlenCountsUtf16Units) {
  int32_t status = -1;
  EXPECT_EQ(NLS2_Strlen(utf8.get(), "a\xC3\xA9\xF0\x9F\x98\x80", 0, &status), 4);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(NLS2_Strlen(releasedLocale(), "a", 0, &status), 0);
  EXPECT_EQ(status, NLS2_INVALID_LOCALE);
}

}  // namespace
