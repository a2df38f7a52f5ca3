// Narrow conversion under a Japanese process code page: 943 converts as 932 and 33722 as
// UTF-8. The narrow bytes are compared with what ICU's uconv program makes of the same
// text, and converting them back gives the text again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "locale_setup.h"
#include "output_text_cases.h"
#include "qlctext/nls2.h"
#include "qpl/string.h"
#include "qtest/child_process.h"

namespace {

// "日本語のテキスト ABC" in UTF-8 and in UTF-16.
const char kUtf8[] =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
    "\xE3\x83\x88 ABC";
const char16_t kUtf16[] = u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 ABC";

class JapaneseProcess : public testing::Environment {
 public:
  void SetUp() override {
    // The process's code page, before any conversion has run.
    const char* codepage = std::getenv("QPL_TEST_PROCESS_CODEPAGE");
    ASSERT_NE(codepage, nullptr);
    QPL::detail::SetProcessCodepageForTest(static_cast<uint32_t>(std::atoi(codepage)));
  }
};
testing::Environment* const japanese = testing::AddGlobalTestEnvironment(new JapaneseProcess);

TEST(QplCodepage, NarrowCopiesAgreeWithUconvAndComeBack) {
  uint32_t expected = static_cast<uint32_t>(std::atoi(std::getenv("QPL_TEST_EXPECTED_CODEPAGE")));
  char name[64] = {};
  ASSERT_EQ(NLS2_GetCodepageName(expected, name, sizeof name), 0);

  QPL::String text(kUtf16);
  QPL::CharStar narrow = text.c_str();
  std::string ours(static_cast<const char*>(narrow));
  auto uconv = qtest::RunProgram({"uconv", "-f", "utf-8", "-t", name}, kUtf8);
  ASSERT_TRUE(uconv.has_value()) << "uconv could not be run (icu-devtools)";
  EXPECT_EQ(ours, *uconv) << "converter " << name;
  if (expected == NLS2_UTF_8)
    EXPECT_EQ(ours, kUtf8);
  else
    EXPECT_NE(ours, kUtf8) << "932 bytes are not UTF-8";

  QPL::String back(static_cast<const char*>(narrow));
  EXPECT_EQ(std::u16string(back.getData(), back.length()), std::u16string(kUtf16));
}

// A text made from narrow bytes holds what the narrow-to-Unicode copy holds: the same
// units up to its first zero, for the code page's own text, bytes it does not take,
// an empty text and a long one.
TEST(QplCodepage, NarrowTextReadsAsTheUnicodeCopy) {
  std::vector<std::string> narrow = {
      "", "ABC", kUtf8, "\xFF\xFE\x80 odd bytes \xC3", "a\x81", std::string(200000, 'x') + "end"};
  for (const char16_t* wide : {kUtf16, u"caf\u00E9 \u20AC", u"\U0001F600 wide"}) {
    QPL::CharStar bytes = QPL::String(wide).c_str();
    narrow.push_back(static_cast<const char*>(bytes));
  }
  for (const std::string& text : narrow) {
    SCOPED_TRACE(text.substr(0, 40));
    char16_t* copy = QPL::String::createUnicodeString(text.c_str());
    QPL::String made(text.c_str());
    EXPECT_EQ(std::u16string(made.getData(), made.length()), std::u16string(copy));
    EXPECT_EQ(made.getData()[made.length()], 0);
    QPL::String::releaseUnicodeString(copy);
  }
}

// A child's output read in blocks is the conversion of all its bytes under the process's
// code page too: 932 text whose second bytes look like ASCII ("\x83\x5C" is a katakana,
// not a backslash) is never widened byte by byte, whatever the cuts.
TEST(QplCodepage, ChildOutputInBlocksIsTheConversionOfAllItsBytes) {
  QPL::String text(kUtf16);
  QPL::CharStar narrow = text.c_str();
  const std::string own = static_cast<const char*>(narrow);
  qpl_test::ExpectOutputTextsAsConversions({own,
                                            "path\x83\x5C"
                                            "file \x95\x5C",
                                            "ABC " + own + " DEF", kUtf8,
                                            std::string(70000, 'x') + own});
}

}  // namespace
