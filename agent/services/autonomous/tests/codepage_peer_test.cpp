// A UTF-8 value formatted for an audit record in code page 943: the NLS layer's
// converters give the bytes uconv gives for the same text.
#include <gtest/gtest.h>

#include <string>

#include "qgn/autonomous.h"
#include "qlctext/nls2.h"
#include "qtest/child_process.h"
#include "value_format.h"

namespace {

TEST(ValueFormatCodepage, Utf8ValueInCodepage943MatchesUconv) {
  // Japanese text and trailing blanks, as a fixed-width utf8 column holds it.
  const std::string text =
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 ABC";
  const std::string value = text + "   ";
  auto expected = qtest::RunProgram({"uconv", "-f", "utf-8", "-t", "ibm-943_P130-1999"}, text);
  ASSERT_TRUE(expected.has_value()) << "uconv (package icu-devtools) did not run";
  ASSERT_LT(expected->size(), text.size()) << "943 is shorter than UTF-8 for this text";
  char buffer[64] = {};
  int n = FormatValueForCodepage(943, IntfUtf8, buffer, 0, static_cast<int>(value.size()),
                                 value.data());
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), *expected);
}

// The process code page, as the NLS layer gives it on Linux (UTF-8): a utf8 value is
// copied unchanged but for its trailing blanks.
TEST(ValueFormatCodepage, Utf8ValueInTheProcessCodepage) {
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  ASSERT_NE(locale, nullptr) << "no process locale, status " << status;
  uint32_t codepage = NLS2_GetLocaleNumInfo(locale, NLS2_CODEPAGE_ID, &status);
  NLS2_ReleaseLocale(locale);
  ASSERT_EQ(codepage, 1208u);
  const std::string value = "\xC3\xA9t\xC3\xA9  ";
  char buffer[32] = {};
  int n =
      Novem_outputNumericValue(IntfUtf8, buffer, 0, static_cast<int>(value.size()), value.data());
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "\xC3\xA9t\xC3\xA9");
}

}  // namespace
