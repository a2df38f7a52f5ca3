// The older locale interface: names from ids, ids from names, the process,
// thread and Windows thread locales, and GlobalC's start-up failure.
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "globalc/globalc.h"
#include "globalc/win32_locale.h"
#include "qfn/ras1.h"
#include "qlc/nls1.h"
#include "qtest/child_entry.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"

namespace {

// The same layout as the calls expect: localeId(3, 2) is 3 * 65536 + 2 = 196610.
constexpr uint32_t localeId(uint32_t territory, uint32_t language) {
  return territory * 65536 + language;
}

// A failed read is reported but does not stop the test; the zeroed buffer then gives an empty
// string.
std::string text(GCLocale* locale, int entry) {
  char buffer[32] = {};
  EXPECT_EQ(NLS1_GetLocaleTextInfo(locale, entry, buffer, sizeof buffer, nullptr), 0);
  return buffer;
}

std::string globalLocale() {
  char name[128] = {};
  GCGetGlobalLocaleName(name, sizeof name);
  return name;
}

// Tests in this fixture share one process state, and nothing puts the locales back between them.
class Nls1Locale : public ::testing::Test {
 protected:
  void SetUp() override {
    UErrorCode err = U_ZERO_ERROR;
    // Has to precede the call below: GlobalC takes its starting locale at the first call, and the
    // tests expect en_US.
    uloc_setDefault("en_US", &err);
    NLS1_PrivateFunction_GetProcessLocale();
  }
};

// The row with ids of 0 expects en_US, so this test must run before those that change the process
// locale. The last row has three bad ids and shows that the language's code wins.
TEST_F(Nls1Locale, LocaleFromIds) {
  struct Case {
    uint32_t locale;
    uint32_t codepage;
    int rc;
    const char* language;
    const char* territory;
    const char* codepageName;
  } cases[] = {
      {localeId(2, 1), 0, 0, "en", "GB", "UTF-8"},  // no code-page part: the kit's default
      {localeId(3, 2), 819, 0, "de", "DE", "ISO8859-1"},
      {localeId(0, 11), 943, 0, "ja", "", "IBM-943"},
      {0, 0, 0, "en", "US", "UTF-8"},  // an empty name: the global locale
      {localeId(2, 999), 0, NLS1_INVALID_LANGUAGE, nullptr, nullptr, nullptr},
      {localeId(999, 1), 0, NLS1_INVALID_TERRITORY, nullptr, nullptr, nullptr},
      {localeId(2, 1), 4242, NLS1_INVALID_CODEPAGE, nullptr, nullptr, nullptr},
      {localeId(2, 1), 423, NLS1_INVALID_CODEPAGE, nullptr, nullptr, nullptr},  // no data
      {localeId(999, 999), 4242, NLS1_INVALID_LANGUAGE, nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.locale << " cp " << std::dec << c.codepage);
    // Starts at a value that no row expects, so a call that leaves rc unwritten is noticed.
    int rc = -1;
    GCLocale* locale = NLS1_GetLocale(c.locale, c.codepage, 0, &rc);
    EXPECT_EQ(rc, c.rc);
    // A null language marks a row that must fail.
    if (c.language == nullptr) {
      EXPECT_EQ(locale, nullptr);
      continue;
    }
    // Stops the test here, since the reads below need an object.
    ASSERT_NE(locale, nullptr);
    EXPECT_EQ(text(locale, GC_TEXT_LANGUAGE), c.language);
    EXPECT_EQ(text(locale, GC_TEXT_TERRITORY), c.territory);
    EXPECT_EQ(text(locale, GC_TEXT_CODEPAGE), c.codepageName);
    // NLS1_GetLocale gives each row an object of its own.
    GCReleaseLocale(locale, 0);
  }
}

TEST_F(Nls1Locale, NamesFromIds) {
  // Long enough for the longest name read here, "phonebook" with its terminator.
  char buffer[16];
  EXPECT_EQ(NLS1_GetTerritoryName(localeId(5, 3), buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "JP");  // a whole locale id gives its territory
  EXPECT_EQ(NLS1_GetTerritoryName(5, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "JP");
  EXPECT_EQ(NLS1_GetLanguageName(2, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "de");
  EXPECT_EQ(NLS1_GetSortName(3, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "phonebook");
  EXPECT_EQ(NLS1_GetLanguageName(999, buffer, sizeof buffer), GC_NOT_FOUND);
  EXPECT_EQ(NLS1_GetLanguageName(0x10002, buffer, sizeof buffer), GC_NOT_FOUND);  // 16-bit ids

  // "IBM-943" is 7 bytes: a buffer of 7 lacks room for the terminator.
  std::memset(buffer, 'X', sizeof buffer);
  EXPECT_EQ(NLS1_GetCodepageName(943, buffer, 7), NLS1_TRUNCATED);
  // The X is still there, so the refused call wrote nothing at the start of the buffer.
  EXPECT_EQ(buffer[0], 'X');
  EXPECT_EQ(NLS1_GetCodepageName(943, buffer, 8), 0);
  EXPECT_STREQ(buffer, "IBM-943");
}

// The four look-ups have the same signature, so one table can hold them with their names. The
// alias row passes only if NLS1_GetCodepageId resolves the alias before the name look-up.
TEST_F(Nls1Locale, IdsFromNames) {
  struct Case {
    uint16_t (*call)(const char*, int*);
    const char* name;
    uint16_t id;
    int rc;
  } cases[] = {
      {NLS1_GetLanguageId, "DE", 2, 0},       // without regard to case
      {NLS1_GetTerritoryId, "jp", 5, 0},
      {NLS1_GetSortId, "phonebook", 3, 0},
      {NLS1_GetCodepageId, "IBM-037", 37, 0},
      {NLS1_GetCodepageId, "shift_jis", 943, 0},  // an alias
      {NLS1_GetCodepageId, "no-such-page", 0, GC_NOT_FOUND},
      {NLS1_GetLanguageId, "xx", 0, GC_NOT_FOUND},
      {NLS1_GetLanguageId, nullptr, 0, GC_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    int rc = -1;
    EXPECT_EQ(c.call(c.name, &rc), c.id);
    EXPECT_EQ(rc, c.rc);
  }
}

// Writes the code page as a number and reads it back both as a number and as a name, since the
// locale itself stores the name.
TEST_F(Nls1Locale, CodepageNumberEntry) {
  int rc = 0;
  GCLocale* locale = NLS1_GetLocale(localeId(3, 2), 819, 0, &rc);
  ASSERT_NE(locale, nullptr);
  EXPECT_EQ(NLS1_GetLocaleNumInfo(locale, NLS1_NUM_CODEPAGE, nullptr), 819);
  EXPECT_EQ(NLS1_GetLocaleNumInfo(locale, GC_NUM_LANGUAGE, nullptr), 2);  // passed on
  // A value of 0 reports success, yet 819 must still be there afterwards.
  EXPECT_EQ(NLS1_SetLocaleNumInfo(locale, NLS1_NUM_CODEPAGE, 0, nullptr), 0);
  EXPECT_EQ(NLS1_GetLocaleNumInfo(locale, NLS1_NUM_CODEPAGE, nullptr), 819);
  EXPECT_EQ(NLS1_SetLocaleNumInfo(locale, NLS1_NUM_CODEPAGE, 37, nullptr), 0);
  EXPECT_EQ(NLS1_GetLocaleNumInfo(locale, NLS1_NUM_CODEPAGE, nullptr), 37);
  EXPECT_EQ(text(locale, GC_TEXT_CODEPAGE_NAME), "IBM-037");
  // An unknown id is refused before anything is stored, so 37 stays.
  EXPECT_EQ(NLS1_SetLocaleNumInfo(locale, NLS1_NUM_CODEPAGE, 4242, nullptr), GC_NOT_FOUND);
  EXPECT_EQ(NLS1_GetLocaleNumInfo(locale, NLS1_NUM_CODEPAGE, nullptr), 37);
  GCReleaseLocale(locale, 0);
}

TEST_F(Nls1Locale, ProcessAndThreadLocales) {
  // Borrowed from the thread's slot: the test must not release it.
  GCLocale* start = NLS1_PrivateFunction_GetThreadLocale();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(text(start, GC_TEXT_LANGUAGE), "en");

  // Neither bit: the process locale only.
  EXPECT_EQ(NLS1_SetLocale(localeId(3, 2), 819, 0), 0);
  EXPECT_EQ(globalLocale(), "de_DE.ISO8859-1");
  // The same pointer shows that the thread's slot was not replaced.
  EXPECT_EQ(NLS1_PrivateFunction_GetThreadLocale(), start);

  // The thread bit alone: the thread's only.
  EXPECT_EQ(NLS1_SetLocale(localeId(5, 11), 943, NLS1_THREAD_LOCALE), 0);
  EXPECT_EQ(globalLocale(), "de_DE.ISO8859-1");
  GCLocale* japanese = NLS1_PrivateFunction_GetThreadLocale();
  ASSERT_NE(japanese, nullptr);
  EXPECT_EQ(text(japanese, GC_TEXT_LANGUAGE), "ja");

  // Both.
  EXPECT_EQ(NLS1_SetLocale(localeId(4, 3), 0, NLS1_THREAD_LOCALE | NLS1_PROCESS_LOCALE), 0);
  // A code page id of 0 adds no part, so the name ends after the territory.
  EXPECT_EQ(globalLocale(), "fr_FR");
  EXPECT_EQ(text(NLS1_PrivateFunction_GetThreadLocale(), GC_TEXT_LANGUAGE), "fr");

  // A bad id changes nothing.
  EXPECT_EQ(NLS1_SetLocale(localeId(4, 999), 0, NLS1_THREAD_LOCALE | NLS1_PROCESS_LOCALE),
            NLS1_INVALID_LANGUAGE);
  // The language is checked before GCSetLocale is reached, which leaves the earlier name in place.
  EXPECT_EQ(globalLocale(), "fr_FR");
}

// Native names can spell a code page differently from GlobalC: ISO-8859-1 becomes ISO8859-1, and
// SJIS becomes IBM-943.
TEST_F(Nls1Locale, LocaleFromNativeName) {
  EXPECT_EQ(NLS1_SetLocaleFromNative("de_AT.ISO-8859-1@euro", NLS1_PROCESS_LOCALE), 0);
  EXPECT_EQ(globalLocale(), "de_AT.ISO8859-1@euro");
  EXPECT_EQ(NLS1_SetLocaleFromNative("ja_JP.SJIS", NLS1_THREAD_LOCALE), 0);
  EXPECT_EQ(text(NLS1_PrivateFunction_GetThreadLocale(), GC_TEXT_CODEPAGE), "IBM-943");
  // Only the thread bit was given, so the process locale keeps the name set two calls earlier.
  EXPECT_EQ(globalLocale(), "de_AT.ISO8859-1@euro");
  EXPECT_EQ(NLS1_SetLocaleFromNative("xx_YY", NLS1_PROCESS_LOCALE), GC_NOT_FOUND);

  int rc = 0;
  EXPECT_EQ(NLS1_ConvertNativeLocale("nowhere", 0, &rc), nullptr);
  EXPECT_EQ(rc, GC_NOT_FOUND);
  // The "C" locale has to resolve to a code page as well, here id 367.
  GCLocale* c = NLS1_ConvertNativeLocale("C", 0, &rc);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(NLS1_GetLocaleNumInfo(c, NLS1_NUM_CODEPAGE, nullptr), 367);
  GCReleaseLocale(c, 0);
}

// 0x0407 is the Windows id for German in Germany and 0x0411 for Japanese in Japan.
TEST_F(Nls1Locale, WindowsThreadLocale) {
  EXPECT_EQ(NLS1_SetNativeLocale(localeId(3, 2), 0, 0, 0), 0);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  EXPECT_EQ(NLS1_SetNativeLocale(localeId(5, 11), 0, 0, 0), 0);
  EXPECT_EQ(GetThreadLocale(), 0x0411u);
  EXPECT_EQ(NLS1_SetNativeLocale(localeId(5, 999), 0, 0, 0), NLS1_INVALID_LANGUAGE);
  EXPECT_EQ(NLS1_SetNativeFromLocale(nullptr, 0, 0), NLS1_NATIVE_LOCALE_FAILED);
  // Neither of the two failed calls may reach SetThreadLocale, so the Japanese id remains.
  EXPECT_EQ(GetThreadLocale(), 0x0411u);
}

// Detail lines name the id that failed.
TEST_F(Nls1Locale, InvalidIdsAreTraced) {
  qtest::TraceCapture trace(nullptr);
  // The message is written only at the detail level, so tracing must be switched on before the
  // call.
  ASSERT_EQ(RAS1_Configure("(COMP:QLC ALL)"), 0);
  int rc = 0;
  // Language 1 is valid, so the look-up gets as far as territory 77.
  EXPECT_EQ(NLS1_GetLocale(localeId(77, 1), 0, 0, &rc), nullptr);
  EXPECT_TRUE(trace.Has("Invalid Territory 77"));
}

// Run in a child process whose settings point GlobalC at a missing
// directory: start-up fails and stays failed.
QTEST_CHILD(Nls1FailedStart) {
  int rc = -1;
  EXPECT_EQ(NLS1_GetLocale(localeId(2, 1), 0, 0, &rc), nullptr);
  EXPECT_EQ(rc, NLS1_NOT_INITIALIZED);
  EXPECT_EQ(NLS1_SetLocale(localeId(2, 1), 0, 0), NLS1_SET_NOT_INITIALIZED);
  EXPECT_EQ(NLS1_SetLocaleFromNative("C", NLS1_PROCESS_LOCALE), NLS1_SET_NOT_INITIALIZED);
  // InitThread makes no locale when the start-up code is not 0, so the slot stays null.
  EXPECT_EQ(NLS1_PrivateFunction_GetThreadLocale(), nullptr);
}

// InitProcess reads NLS1_LOCALEDIR from the environment, so the setting must be in place before
// the child makes its first call.
TEST(Nls1StartFailure, RemembersFailedStart) {
  qtest::ChildProcess child({qtest::SelfProgram(), "--child", "Nls1FailedStart"},
                            {"NLS1_LOCALEDIR=/nonexistent/quendal/locales"});
  ASSERT_TRUE(child.started());
  std::string output;
  EXPECT_TRUE(child.Exchange("", &output));
  // The child's own failed expectations show up in its exit code, and its output is printed to
  // explain them.
  EXPECT_EQ(child.Finish(), 0) << output;
  // The child ran its entry, not an empty selection.
  EXPECT_NE(output.find("[       OK ] Child.Nls1FailedStart"), std::string::npos) << output;
}

}  // namespace
