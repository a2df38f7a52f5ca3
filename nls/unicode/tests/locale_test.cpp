// Locale objects: defaults, table lookups, attributes and release.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "nls_test_support.h"

using namespace nls_test;

namespace {

// Exercises locale objects from creation through attribute changes to release, along with the name
// and id lookups that need no object. The fixture pins ICU's default before each test, because
// default objects take their id, name and code page from it; some tests then pin another default
// of their own. Tests that release objects themselves hold plain pointers, the others a LocalePtr.
// The last test runs creation, reading, setting and release against each other on several threads
// through one shared pointer.
class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override { pinDefaultLocale(); }
};

TEST_F(LocaleTest, DefaultObjectComesFromIcuDefaults) {
  int32_t status = -1;
  // Zero for language, code page and options asks for the default object, so the values below are
  // those of the pinned default.
  LocalePtr locale = getLocale(0, 0, 0, &status);
  ASSERT_NE(locale, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(locale->languageId, 0x03480001u);
  EXPECT_STREQ(locale->ICU_Locale, "en_US");
  EXPECT_EQ(locale->codepage, 1208u);

  // Every call makes a distinct object.
  LocalePtr second(NLS2_GetThreadLocale());
  ASSERT_NE(second, nullptr);
  // Both objects are still alive here, so different addresses prove two objects and not one
  // address used again.
  EXPECT_NE(second.get(), locale.get());
  EXPECT_STREQ(second->ICU_Locale, "en_US");
}

// The id and the name come by different routes: the id is that of a matching table row, while the
// name keeps a variant the row may not have. An id therefore does not always lead back to the same
// name.
TEST_F(LocaleTest, DefaultBaseNameKeepsVariantAndFindsFirstRowInside) {
  struct Case {
    const char* icuDefault;
    uint32_t languageId;
    const char* name;
  } cases[] = {
      {"de_DE", 0x01140002u, "de_DE"},
      {"es_ES_TRADITIONAL", 0x00DE0004u, "es_ES_TRADITIONAL"},  // first es_ES row
      {"en_US_POSIX", 0x03480001u, "en_US_POSIX"},
      {"ja_JP@calendar=japanese", 0x0188000Bu, "ja_JP"},  // keywords are dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icuDefault);
    // Replaces the fixture's default and has to come before getLocale, which builds the object
    // from the default then in force.
    pinDefaultLocale(c.icuDefault);
    int32_t status = -1;
    LocalePtr locale = getLocale(0, 0, 0, &status);
    ASSERT_NE(locale, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(locale->languageId, c.languageId);
    EXPECT_STREQ(locale->ICU_Locale, c.name);
  }
}

// A default without a table row (a bare language) still makes objects: they
// take the en_US row's id and keep ICU's own name.
TEST_F(LocaleTest, DefaultWithoutRowFallsBackToEnUs) {
  pinDefaultLocale("en");
  int32_t status = -1;
  LocalePtr locale = getLocale(0, 0, 0, &status);
  ASSERT_NE(locale, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(locale->languageId, 0x03480001u);
  EXPECT_STREQ(locale->ICU_Locale, "en");

  // A language id that has a row takes its name from that row, even while the default itself has
  // none.
  LocalePtr japanese = getLocale(0x0188000Bu, 0, 0, &status);
  ASSERT_NE(japanese, nullptr);
  EXPECT_STREQ(japanese->ICU_Locale, "ja_JP");
}

// A language id is looked up first and a given code page then replaces the default one: 0x0188000B
// with 943 gives ja_JP at 943, with 0 it stays at 1208. With id 0 the code page alone has to find
// the row. The option values tried here override both and give the default object.
TEST_F(LocaleTest, LookupByLanguageIdOrCodepage) {
  struct Case {
    uint32_t languageId;
    uint32_t codepage;
    uint32_t options;
    int32_t status;
    uint32_t wantId;
    const char* wantName;
    uint32_t wantCodepage;
  } cases[] = {
      {0x0188000Bu, 0, 0, 0, 0x0188000Bu, "ja_JP", 1208},  // keeps the default code page
      {0x0188000Bu, 943, 0, 0, 0x0188000Bu, "ja_JP", 943},
      {0x00F6000Au, 0, 0, 0, 0x00F6000Au, "sv_FI", 1208},  // sv_FI comes before fi_FI
      {0x0158000Du, 0, 0, 0, 0x0158000Du, "zh_Hant", 1208},
      {0x009C000Eu, 0, 0, 0, 0x009C000Eu, "zh_Hans", 1208},
      {0x01140002u, 0, 0, 0, 0x01140002u, "de_DE", 1208},  // de_DE before de
      {0, 912, 0, 0, 0x00BF0014u, "hr_HR", 912},           // both code pages 912
      {0x0188000Bu, 943, NLS2_LOCALE_DEFAULT, 0, 0x03480001u, "en_US", 1208},
      {0x0188000Bu, 943, 0x2, 0, 0x03480001u, "en_US", 1208},
      {0, 819, 0, NLS2_INVALID_PARAMETER, 0, nullptr, 0},  // no row has 819 twice
      {0x12345678u, 0, 0, NLS2_INVALID_PARAMETER, 0, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.languageId << " cp " << std::dec
                                    << c.codepage << " opt " << c.options);
    int32_t status = -1;
    LocalePtr locale = getLocale(c.languageId, c.codepage, c.options, &status);
    EXPECT_EQ(status, c.status);
    // A null name marks a lookup that must fail; the loop moves on before the object is
    // dereferenced.
    if (c.wantName == nullptr) {
      EXPECT_EQ(locale, nullptr);
      continue;
    }
    ASSERT_NE(locale, nullptr);
    EXPECT_EQ(locale->languageId, c.wantId);
    EXPECT_STREQ(locale->ICU_Locale, c.wantName);
    EXPECT_EQ(locale->codepage, c.wantCodepage);
  }
}

TEST_F(LocaleTest, ReleaseTwiceAndForeignPointers) {
  int32_t status = 0;
  // Held as a plain pointer because the test makes the release calls itself and expects the first
  // one to return 0.
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  ASSERT_NE(locale, nullptr);
  NLS2_Locale stranger{};
  EXPECT_EQ(NLS2_ReleaseLocale(&stranger), NLS2_INVALID_PARAMETER);
  EXPECT_EQ(NLS2_ReleaseLocale(nullptr), NLS2_INVALID_PARAMETER);
  EXPECT_EQ(NLS2_ReleaseLocale(locale), 0);
  // A second release reports an invalid parameter, as for null or a foreign object, whereas other
  // calls on a released object report an invalid locale.
  EXPECT_EQ(NLS2_ReleaseLocale(locale), NLS2_INVALID_PARAMETER);
}

TEST_F(LocaleTest, ReleaseUnlinksFromAnyPlaceInTheList) {
  int32_t status = 0;
  NLS2_Locale* objects[4];
  for (auto*& o : objects) o = NLS2_GetLocale(0, 0, 0, &status);
  // Middle, tail, head, then the last one left; the others stay valid.
  bool released[4] = {};
  for (int index : {1, 3, 0, 2}) {
    EXPECT_EQ(NLS2_ReleaseLocale(objects[index]), 0);
    released[index] = true;
    // All four are probed after each release: once 1 and 3 are gone, 0 and 2 must still answer
    // with status 0. No object is created inside the loop, so a released address cannot become
    // valid again.
    for (int other = 0; other < 4; ++other) {
      int32_t st = -1;
      NLS2_GetLocaleCodepageId(objects[other], &st);
      EXPECT_EQ(st, released[other] ? NLS2_INVALID_LOCALE : 0) << index << " " << other;
    }
  }
  EXPECT_EQ(NLS2_ReleaseLocale(objects[2]), NLS2_INVALID_PARAMETER);
}

TEST_F(LocaleTest, NumInfoGetAndSet) {
  int32_t status = -1;
  LocalePtr locale = getLocale(0, 0, 0, &status);
  ASSERT_NE(locale, nullptr);
  EXPECT_EQ(NLS2_GetLocaleNumInfo(locale.get(), NLS2_LANGUAGE_ID, &status), 0x03480001u);
  EXPECT_EQ(NLS2_GetLocaleNumInfo(locale.get(), NLS2_CODEPAGE_ID, &status), 1208u);
  // An unknown attribute reads as 0, so the status is what tells it from a value. Setting one,
  // below, reports an invalid locale instead, although the object is valid.
  EXPECT_EQ(NLS2_GetLocaleNumInfo(locale.get(), 2, &status), 0u);
  EXPECT_EQ(status, NLS2_INVALID_PARAMETER);

  // 255 changes nothing; other attributes are refused.
  EXPECT_EQ(NLS2_SetLocaleNumInfo(locale.get(), NLS2_LANGUAGE_ID, 255, 0), 0);
  EXPECT_EQ(NLS2_SetLocaleNumInfo(locale.get(), NLS2_CODEPAGE_ID, 255, 0), 0);
  EXPECT_EQ(NLS2_SetLocaleNumInfo(locale.get(), 3, 5, 0), NLS2_INVALID_LOCALE);
  EXPECT_EQ(locale->languageId, 0x03480001u);
  EXPECT_EQ(locale->codepage, 1208u);

  // A language takes the row's name and leaves the code page alone.
  EXPECT_EQ(NLS2_SetLocaleNumInfo(locale.get(), NLS2_LANGUAGE_ID, 0x01140002u, 0), 0);
  EXPECT_STREQ(locale->ICU_Locale, "de_DE");
  EXPECT_EQ(locale->codepage, 1208u);
  // An id without a row is refused and the object keeps its earlier name.
  EXPECT_EQ(NLS2_SetLocaleNumInfo(locale.get(), NLS2_LANGUAGE_ID, 0x7777u, 0),
            NLS2_INVALID_LOCALE);
  EXPECT_STREQ(locale->ICU_Locale, "de_DE");

  EXPECT_EQ(NLS2_SetLocaleNumInfo(locale.get(), NLS2_CODEPAGE_ID, 37, 0), 0);
  EXPECT_EQ(NLS2_GetLocaleCodepageId(locale.get(), &status), 37u);
  EXPECT_EQ(status, 0);
}

TEST_F(LocaleTest, CallsOnReleasedObjectReport38) {
  NLS2_Locale* gone = releasedLocale();
  int32_t status = 0;
  EXPECT_EQ(NLS2_GetLocaleNumInfo(gone, NLS2_CODEPAGE_ID, &status), 0u);
  EXPECT_EQ(status, NLS2_INVALID_LOCALE);
  // Cleared so that the next check cannot pass on the status left by the call before.
  status = 0;
  EXPECT_EQ(NLS2_GetLocaleCodepageId(gone, &status), 0u);
  EXPECT_EQ(status, NLS2_INVALID_LOCALE);
  EXPECT_EQ(NLS2_SetLocaleNumInfo(gone, NLS2_CODEPAGE_ID, 37, 0), NLS2_INVALID_LOCALE);
}

TEST_F(LocaleTest, ConvertNativeLocaleNeedsDefaultOption) {
  int32_t status = 0;
  EXPECT_EQ(NLS2_ConvertNativeLocale("de_DE", 0, &status), nullptr);
  EXPECT_EQ(status, NLS2_INVALID_PARAMETER);
  // The option decides alone: the name is not a locale, yet the call succeeds with the default.
  LocalePtr locale(NLS2_ConvertNativeLocale("ignored", NLS2_LOCALE_DEFAULT, &status));
  ASSERT_NE(locale, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_STREQ(locale->ICU_Locale, "en_US");
}

// A code page suffix does not stop de_DE from being accepted, while a bare language such as "en"
// is refused. A name that is too long gets a different code from one that is unknown.
TEST_F(LocaleTest, SetLocaleFromNativeChecksTheName) {
  struct Case {
    const char* name;
    uint32_t options;
    int32_t result;
  } cases[] = {
      {"de_DE.UTF-8", 0, 0},
      {"C", 0, 0},  // ICU's default stands in for "C"
      {"ja_JP", NLS2_THREAD_LOCALE, 0},
      {"xx_YY", 0, NLS2_INVALID_LOCALE},
      {"en", NLS2_THREAD_LOCALE, NLS2_INVALID_LOCALE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NLS2_SetLocaleFromNative(c.name, c.options), c.result);
  }
  std::string tooLong(200, 'a');
  EXPECT_EQ(NLS2_SetLocaleFromNative(tooLong.c_str(), 0), NLS2_INVALID_PARAMETER);
}

TEST_F(LocaleTest, NamesByLanguageId) {
  struct Case {
    uint32_t languageId;
    int32_t posixStatus;
    const char* posixName;
    const char* languageName;
  } cases[] = {
      {0x03480001u, 0, "en_US", "en"},
      {0x01640039u, 0, "kn_IN", "kok"},  // the kok_IN row's short name
      {0x0158000Du, 0, "zh_HK", "zh"},   // zh_Hant row
      {0x0188000Bu, 0, "ja_JP", "ja"},
      {0x00000099u, NLS2_LANGUAGE_NOT_FOUND, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.languageId);
    char buffer[80];
    EXPECT_EQ(NLS2_GetShortPosixName(c.languageId, buffer, sizeof buffer), c.posixStatus);
    // The second name goes into the upper half of the buffer so that both can be compared below.
    // It is written after the first, which was given the whole 80 bytes.
    EXPECT_EQ(NLS2_GetLanguageName(c.languageId, buffer + 40, 40), c.posixStatus);
    // The buffer starts uninitialised, so after a failed lookup there is no text to compare.
    if (c.posixName == nullptr) continue;
    EXPECT_STREQ(buffer, c.posixName);
    EXPECT_STREQ(buffer + 40, c.languageName);
  }
}

TEST_F(LocaleTest, NameCopiesAreBounded) {
  char buffer[8];
  std::memset(buffer, 'X', sizeof buffer);
  // "kn_IN" needs 6 bytes with its terminator.
  EXPECT_EQ(NLS2_GetShortPosixName(0x01640039u, buffer, 5), NLS2_BUFFER_OVERFLOW);
  // Index 5 is the first byte past the capacity of 5 and must stay untouched.
  EXPECT_EQ(buffer[5], 'X');
  EXPECT_EQ(NLS2_GetShortPosixName(0x01640039u, buffer, 6), 0);
  EXPECT_STREQ(buffer, "kn_IN");
  // "kok" fills 3 bytes: no room for the terminator.
  EXPECT_EQ(NLS2_GetLanguageName(0x01640039u, buffer, 3), NLS2_BUFFER_OVERFLOW);
  EXPECT_EQ(NLS2_GetLanguageName(0x01640039u, buffer, 4), 0);
  EXPECT_STREQ(buffer, "kok");
  // With no capacity even a null buffer gives an overflow status.
  EXPECT_EQ(NLS2_GetShortPosixName(0x03480001u, nullptr, 0), NLS2_BUFFER_OVERFLOW);
}

// This is not a strict inverse of NLS2_GetShortPosixName: 0x01640039 gives "kn_IN", but "kn_IN"
// gives 0x01640037, the earlier row.
TEST_F(LocaleTest, LanguageIdFromShortPosixName) {
  struct Case {
    const char* name;
    uint32_t id;
    int32_t status;
  } cases[] = {
      {"zh_HK", 0x0158000Du, 0}, {"kn_IN", 0x01640037u, 0},  // kn_IN before kok_IN
      {"nn_NO", 0x02420007u, 0}, {"posix", 0x03480001u, 0},
      {"EN_US", 0, NLS2_INVALID_PARAMETER},                  // case-sensitive
      {"", 0, NLS2_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t status = -1;
    EXPECT_EQ(NLS2_LanguageIDFromShortPosixName(c.name, &status), c.id);
    EXPECT_EQ(status, c.status);
  }
}

// ICU warnings are negative and errors positive, so anything up to 0 counts as success.
TEST_F(LocaleTest, InitReportsIcuStatus) { EXPECT_LE(NLS2_Init(), 0); }

// Objects made, read and released on many threads at once: every read sees
// either a whole object or 38, never freed memory (run under AddressSanitizer).
TEST_F(LocaleTest, ConcurrentUseAndRelease) {
  // Half the threads read and half write. Four writers with 300 rounds make 1200 objects; the
  // writers release 1199 and the end of the test releases the last.
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::atomic<NLS2_Locale*> shared{nullptr};
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads / 2; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        int32_t status = 0;
        // The pointer may still be null, or its object may be released between the load and the
        // call; both must come back as an invalid locale.
        uint32_t codepage = NLS2_GetLocaleCodepageId(shared.load(), &status);
        if (status == 0) {
          EXPECT_EQ(codepage, 1208u);
        } else {
          EXPECT_EQ(status, NLS2_INVALID_LOCALE);
        }
        // Writes the value already there, so the check on 1208 holds for every reader. The result
        // is ignored because the object may be gone by now.
        NLS2_SetLocaleNumInfo(shared.load(), NLS2_CODEPAGE_ID, 1208, 0);
      }
    });
  }
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads / 2; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        int32_t status = 0;
        NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
        // Inside a thread a failed ASSERT leaves only this lambda, not the whole test.
        ASSERT_NE(locale, nullptr);
        // The exchange is atomic, so each old pointer goes to exactly one writer. That is why its
        // release can be expected to return 0.
        NLS2_Locale* previous = shared.exchange(locale);
        if (previous != nullptr) {
          EXPECT_EQ(NLS2_ReleaseLocale(previous), 0);
        }
      }
    });
  }
  // Writers finish first so that readers keep racing them to the end; only then are the readers
  // told to stop. The final release comes after both, when no thread uses the last object.
  for (auto& w : writers) w.join();
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(NLS2_ReleaseLocale(shared.load()), 0);
}

}  // namespace
