// Narrow text, case mappings and white space of QPL::String against ICU and the
// national-language layer themselves: the text converted without them must come out as
// they convert it, and the module that holds them is loaded only for text that needs it.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "qlctext/nls2.h"
#include "qpl/dom.h"
#include "qpl/string.h"
#include "qtest/loaded_objects.h"

namespace {

constexpr char kModule[] = "libqplclassicu.so";

std::u16string Units(const QPL::String& s) { return std::u16string(s.getData(), s.length()); }

// The layer's own conversion of narrow text in the process's default locale.
std::u16string LayerUnits(const char* text) {
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  EXPECT_NE(locale, nullptr);
  const int32_t n = static_cast<int32_t>(std::char_traits<char>::length(text)) + 1;
  std::vector<char16_t> units(static_cast<size_t>(n));
  int32_t written = NLS2_toUTF16(locale, text, n, units.data(), n, &status);
  NLS2_ReleaseLocale(locale);
  EXPECT_LE(status, 0);
  std::u16string out(units.data(), static_cast<size_t>(written));
  return out.substr(0, out.find(u'\0'));
}

std::string LayerText(const std::u16string& units) {
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  std::vector<char> text((units.size() + 1) * 4);
  NLS2_fromUTF16(locale, units.c_str(), static_cast<int32_t>(text.size()), text.data(),
                 static_cast<int32_t>(units.size() + 1), &status);
  NLS2_ReleaseLocale(locale);
  EXPECT_LE(status, 0);
  return std::string(text.data());
}

std::u16string IcuFromUtf8(const char* text) {
  const int32_t length = static_cast<int32_t>(std::char_traits<char>::length(text));
  std::vector<char16_t> units(static_cast<size_t>(length) + 1);
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), length + 1, &written, text, length, 0xFFFD, nullptr, &status);
  EXPECT_FALSE(U_FAILURE(status));
  return std::u16string(units.data(), static_cast<size_t>(written));
}

// Each case runs in a process of its own: the module is not loaded before the case.
TEST(QplDirectText, WellFormedTextAndAsciiNeedNoModuleOtherTextLoadsIt) {
  QPL::String plain("SECTION=S0 [ { key0=value 0 } ]");
  QPL::String wide("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80");
  EXPECT_EQ(Units(plain), u"SECTION=S0 [ { key0=value 0 } ]");
  EXPECT_EQ(Units(wide), u"gr\u00FC\u00DF \u20AC \U0001F600");
  EXPECT_STREQ(wide.c_str(), "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80");
  QPL::String cased("Mixed Case 09");
  cased.toUpper();
  EXPECT_EQ(Units(cased), u"MIXED CASE 09");
  EXPECT_TRUE(QPL::String::isWhiteSpace(u'\t'));
  EXPECT_FALSE(qtest::IsLoaded(kModule));

  QPL::String malformed("a\xC3(b");
  EXPECT_TRUE(qtest::IsLoaded(kModule));
  EXPECT_EQ(Units(malformed), LayerUnits("a\xC3(b"));
}

TEST(QplDirectText, NarrowTextConvertsAsTheLayerConvertsIt) {
  const char* const cases[] = {
      "",
      "plain ASCII with\ttabs and ~ marks",
      "\xEF\xBB\xBF"
      "byte order mark kept",
      "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF4\x8F\xBF\xBF",  // the last is U+10FFFF
      "\x80 lone continuation",
      "\xC0\x80 overlong zero",
      "\xE0\x80\xAF overlong slash",
      "\xED\xA0\x80 encoded surrogate",
      "\xF4\x90\x80\x80 above U+10FFFF",
      "cut short \xE2\x82",
      "\xFE\xFF bytes never used",
      "\xF0\x9F\x98 cut four-byte, then \xF0\x9F\x98\x80",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Units(QPL::String(text)), LayerUnits(text));
    char16_t* made = QPL::String::createUnicodeString(text);
    EXPECT_EQ(std::u16string(made), LayerUnits(text));
    QPL::String::releaseUnicodeString(made);
    QPL::DOMAttr attribute(text, "v");
    EXPECT_EQ(std::u16string(attribute.getName()), IcuFromUtf8(text));
  }
}

TEST(QplDirectText, UnitsConvertToNarrowTextAsTheLayerConvertsThem) {
  const std::u16string cases[] = {
      u"",
      u"plain",
      u"\u00E9\u65E5\U0001F600\uFFFF",
      std::u16string(u"lone high \xD800 here"),
      std::u16string(u"lone low \xDC00 here"),
      std::u16string(u"high at the end \xDBFF"),
      std::u16string(u"swapped \xDC00\xD800 pair"),
  };
  for (const std::u16string& units : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(units.begin(), units.end())));
    QPL::String s(units.c_str());
    EXPECT_EQ(std::string(s.c_str()), LayerText(units));
  }
}

TEST(QplDirectText, CaseMappingsAndWhiteSpaceAreIcusForEveryUnit) {
  for (char32_t c = 1; c <= 0xFFFF; ++c) {
    const char16_t unit[2] = {static_cast<char16_t>(c), 0};
    QPL::String upper(unit), lower(unit);
    upper.toUpper();
    lower.toLower();
    const UChar32 u = u_toupper(static_cast<UChar32>(c)), l = u_tolower(static_cast<UChar32>(c));
    ASSERT_EQ(upper.getData()[0], u <= 0xFFFF ? u : static_cast<UChar32>(c))
        << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(lower.getData()[0], l <= 0xFFFF ? l : static_cast<UChar32>(c))
        << std::hex << static_cast<uint32_t>(c);
    ASSERT_EQ(QPL::String::isWhiteSpace(static_cast<char16_t>(c)),
              static_cast<bool>(u_isWhitespace(static_cast<UChar32>(c))))
        << std::hex << static_cast<uint32_t>(c);
  }
}

}  // namespace
