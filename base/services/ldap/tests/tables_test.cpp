// Our shipped codeset tables and aliases: every byte of each code page goes to the
// character ICU gives it and back.
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <cstdlib>
#include <string>

#include "codeset/codeset_lib.h"

namespace qbscore {
namespace {

struct Shipped {
  const char* name;  // as a caller would write it
  const char* icu_name;
  uint16_t type;
};

TEST(ShippedTables, EveryByteMatchesIcu) {
  const Shipped cases[] = {{"windows-1252", "windows-1252", kCsSingleByte}, {"ISO-8859-1", "ISO-8859-1", kCsSingleByte},
                           {"latin9", "ISO-8859-15", kCsSingleByte},        {"ISO_8859-2", "ISO-8859-2", kCsSingleByte},
                           {"IBM-037", "ibm-37", kCsEbcdicSingle},          {"cp1047", "ibm-1047", kCsEbcdicSingle}};
  for (const Shipped& c : cases) {
    Codeset* cs = codeset_open(c.name);
    ASSERT_NE(cs, nullptr) << c.name;
    EXPECT_EQ(cs->type, c.type) << c.name;
    EXPECT_EQ(memcmp(cs->header_block, "ours: quendal", 13), 0) << c.name;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* icu = ucnv_open(c.icu_name, &status);
    ASSERT_TRUE(U_SUCCESS(status)) << c.icu_name;
    ucnv_setToUCallBack(icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    int checked = 0;
    for (int b = 0; b < 256; ++b) {
      char byte = static_cast<char>(b);
      UChar want[4];
      status = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(icu, want, 4, &byte, 1, &status);
      if (U_FAILURE(status) || n != 1) continue;
      // Only line feed differs by design in EBCDIC: it is written as new line.
      if (c.type == kCsEbcdicSingle && (want[0] == 0x0A || want[0] == 0x85)) continue;
      uint16_t got[2];
      ASSERT_EQ(codeset_to_ucs2(cs, &byte, 1, got, 2), 1);
      EXPECT_EQ(got[0], want[0]) << c.name << " byte " << b;
      char back[4];
      ASSERT_EQ(ucs2_to_codeset(cs, got, 1, back, sizeof back), 1);
      EXPECT_EQ(static_cast<uint8_t>(back[0]), b) << c.name << " byte " << b;
      ++checked;
    }
    EXPECT_GT(checked, 190) << c.name;
    EXPECT_EQ(cs->substitutions, 0) << c.name;
    ucnv_close(icu);
    codeset_close(cs);
  }
}

TEST(ShippedTables, OsNameOfAUtf8LocaleIsTheBuiltInUtf8Record) {
  setenv("LC_ALL", "C.UTF-8", 1);
  char name[33];
  codeset_os_name(name, sizeof name);
  EXPECT_STREQ(name, "UTF8");
  EXPECT_EQ(codeset_open("OS"), codeset_builtin_utf8());
}

}  // namespace
}  // namespace qbscore
