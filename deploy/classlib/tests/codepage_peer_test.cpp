// Narrow conversion under a Japanese process code page: 943 converts as 932 and 33722 as
// UTF-8. The narrow bytes are compared with what ICU's uconv program makes of the same
// text, and converting them back gives the text again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "locale_setup.h"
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

}  // namespace
