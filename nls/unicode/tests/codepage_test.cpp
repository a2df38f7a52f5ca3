// Code page ids and names, and the sizing ratio between two locales.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nls_test_support.h"

using namespace nls_test;

namespace {

// Walks tables of cases through the lookups between converter names and code page ids, then
// through the ratio call, which takes two locale objects. A traced label names the row that fails.
// Failure cases look at the status and also at what the call returned or left in the buffer. The
// ratio tests pin the default locale before they build any locale.
TEST(CodepageId, ByConverterName) {
  struct Case {
    const char* name;
    uint32_t id;
    bool failed;
  } cases[] = {
      {"UTF-8", 1208, false},
      {"US-ASCII", 367, false},
      {"utf-16le", 1202, false},
      {"windows-936", 936, false},     // ICU has no CCSID: the Windows table answers
      {"windows-65000", 57366, false},
      {"BIG5", 950, false},
      {"windows-54936", 1392, false},  // ICU 72 knows this one's CCSID
      {"hz", 0, true},                 // no CCSID and no table row: 37
      {"no-such-converter", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at -1 means a 0 seen afterwards was written by the call; an untouched -1 would fail
    // either branch below.
    int32_t status = -1;
    EXPECT_EQ(NLS2_GetCodepageId(c.name, &status), c.id);
    if (c.failed) {
      EXPECT_GT(status, 0);
    } else {
      EXPECT_EQ(status, 0);
    }
  }
  // The table asks only for a positive status; this repeat fixes the exact code for a name that
  // has no id.
  int32_t status = 0;
  NLS2_GetCodepageId("hz", &status);
  EXPECT_EQ(status, NLS2_INVALID_PARAMETER);
}

TEST(CodepageName, CanonicalNames) {
  struct Case {
    uint32_t id;
    const char* name;
  } cases[] = {
      {57359, "UTF-16LE"},
      {1200, "UTF-16BE"},
      {932, "ibm-943_P15A-2003"},  // by the name "shift-jis"
      {943, "ibm-943_P130-1999"},  // by CCSID
      {367, "US-ASCII"},
      {57365, "ISCII,version=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    char buffer[80];
    EXPECT_EQ(NLS2_GetCodepageName(c.id, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, c.name);
  }
}

TEST(CodepageName, BoundedCopyAndFailures) {
  char buffer[16];
  std::memset(buffer, 'X', sizeof buffer);
  // "UTF-16LE" needs 9 bytes.
  EXPECT_EQ(NLS2_GetCodepageName(57359, buffer, 8), NLS2_BUFFER_OVERFLOW);
  // A name that does not fit leaves the first byte alone, so no cut-off name appears.
  EXPECT_EQ(buffer[0], 'X');
  EXPECT_EQ(NLS2_GetCodepageName(57359, buffer, 9), 0);
  EXPECT_STREQ(buffer, "UTF-16LE");
  EXPECT_GT(NLS2_GetCodepageName(57355, buffer, sizeof buffer), 0);  // "sbcs"
  EXPECT_GT(NLS2_GetCodepageName(99999, buffer, sizeof buffer), 0);
}

TEST(ConversionRatio, BytesPerSourceByte) {
  pinDefaultLocale();
  struct Case {
    uint32_t dest;
    uint32_t source;
    int32_t ratio;
  } cases[] = {
      {1208, 367, 3},   // 3 bytes per character against 1
      {367, 1208, 3},   // the smallest multiple of 3 not below 1
      {57361, 1208, 6}, // 4 against 3
      {1208, 1208, 1},
      {37, 819, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dest << " <- " << c.source);
    LocalePtr dest = localeWithCodepage(c.dest);
    LocalePtr source = localeWithCodepage(c.source);
    int32_t status = -1;
    // The destination comes first. Equal character sizes give 1; with a 3-byte source the result
    // rounds up to a multiple of 3, so 4 against 3 gives 6.
    EXPECT_EQ(NLS2_ConversionRatio(dest.get(), source.get(), &status), c.ratio);
    EXPECT_EQ(status, 0);
  }
}

TEST(ConversionRatio, Failures) {
  pinDefaultLocale();
  LocalePtr good = localeWithCodepage(1208);
  LocalePtr broken = localeWithCodepage(57355);  // ICU has no "sbcs"
  int32_t status = 0;
  // 1 is also a good ratio, so only the status shows this failure; a released locale on either
  // side gives 0 instead.
  EXPECT_EQ(NLS2_ConversionRatio(broken.get(), good.get(), &status), 1);
  EXPECT_GT(status, 0);
  NLS2_Locale* gone = releasedLocale();
  EXPECT_EQ(NLS2_ConversionRatio(gone, good.get(), &status), 0);
  EXPECT_EQ(status, NLS2_INVALID_LOCALE);
  EXPECT_EQ(NLS2_ConversionRatio(good.get(), gone, &status), 0);
  EXPECT_EQ(status, NLS2_INVALID_LOCALE);
}

}  // namespace
