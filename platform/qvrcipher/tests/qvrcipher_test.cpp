// The cipher library's two entries over UTF-16 texts: round trips readable by the cipher
// service itself, and the texts and buffers they refuse, with the status they answer.
#include "qvrcipher/qvrcipher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qbscore/cry.h"
#include "qfn/bss1.h"
#include "qfn/utf8.h"
#include "qtest/case_directory.h"

namespace {

class QvrCipherCase : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::TestCaseRoot();
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "keyfiles");
    ASSERT_EQ(BSS1_PutEnv(("KEYFILE_DIR=" + (root_ / "keyfiles").string()).c_str()), 0);
    ASSERT_EQ(BSS1_PutEnv(("PXURTE_DIR=" + (root_ / "lib").string()).c_str()), 0);
    unsigned char key[] = "0123456789abcdef0123456789abcdef";
    ASSERT_EQ(CRY_SetKey("AES256", key, 32), 0);
  }
  std::filesystem::path root_;
};

std::u16string Result(const char16_t* out) { return std::u16string(out); }

TEST_F(QvrCipherCase, TextsRoundTripAsTheCipherServicesTags) {
  for (const std::u16string plain : {std::u16string(u"pw"), std::u16string(u"pässwörd ☃"),
                                     std::u16string(u"\U0001F600x"), std::u16string(700, u'y')}) {
    char16_t tag[kQvrTextChars];
    ASSERT_EQ(QvrEnCryptW(plain.c_str(), tag, kQvrTextBytes), 0);
    std::string narrow = qfn::Utf16ToUtf8(Result(tag));
    EXPECT_EQ(narrow.rfind("{AES256:keyfile:", 0), 0u) << narrow;
    unsigned char* clear = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(CRY_Decrypt(narrow.c_str(), static_cast<uint32_t>(narrow.size()), &clear, &length),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(clear), length), qfn::Utf16ToUtf8(plain));
    CRY_Free(clear);
    char16_t back[kQvrTextChars];
    ASSERT_EQ(QvrDeCryptW(tag, back, kQvrTextBytes), 0);
    EXPECT_EQ(Result(back), plain);
  }
}

TEST_F(QvrCipherCase, RefusedTextsAnswerTheirStatusAndLeaveTheOutputEmpty) {
  const std::u16string tooLong(1024, u'x');
  const std::u16string tagTooLong = u"{AES256:keyfile:a}" + std::u16string(1006, u'A');
  const std::u16string plainTooLongForItsTag(1023, u'y');
  struct Case {
    const char* name;
    const char16_t* in;
    int32_t outBytes;
    bool encipher;
    int32_t status;
  } cases[] = {
      {"null", nullptr, kQvrTextBytes, true, CRY_EMPTY_PLAIN_TEXT},
      {"empty", u"", kQvrTextBytes, false, CRY_EMPTY_PLAIN_TEXT},
      {"1,024 characters", tooLong.c_str(), kQvrTextBytes, true, CRY_NO_MEMORY},
      {"a tag of 1,024 characters", tagTooLong.c_str(), kQvrTextBytes, false, CRY_NO_MEMORY},
      {"a tag over 1,023 characters", plainTooLongForItsTag.c_str(), kQvrTextBytes, true,
       CRY_NO_MEMORY},
      {"a buffer too small for the tag", u"pw", 20, true, CRY_NO_MEMORY},
      {"a buffer of one byte", u"pw", 1, true, CRY_NO_MEMORY},
      {"no tag", u"plain", kQvrTextBytes, false, CRY_BAD_TAG},
  };
  for (const Case& c : cases) {
    char16_t out[kQvrTextChars];
    out[0] = u'?';
    int32_t status =
        c.encipher ? QvrEnCryptW(c.in, out, c.outBytes) : QvrDeCryptW(c.in, out, c.outBytes);
    EXPECT_EQ(status, c.status) << c.name;
    if (c.outBytes >= 2) EXPECT_EQ(out[0], u'\0') << c.name;
  }
  EXPECT_EQ(QvrEnCryptW(u"pw", nullptr, kQvrTextBytes), CRY_NO_MEMORY);
  // A tag of the right form that does not decipher under this key.
  char16_t out[kQvrTextChars];
  EXPECT_NE(QvrDeCryptW(u"{AES256:keyfile:a}c2VjcmV0dGV4dA==", out, kQvrTextBytes), 0);
  EXPECT_EQ(out[0], u'\0');
}

}  // namespace
