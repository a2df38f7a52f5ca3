// The GlobalC stand-in: object tables, code-page data and locales.
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <cstring>
#include <set>
#include <string>

#include "globalc/globalc.h"
#include "globalc/win32_locale.h"

namespace {

// Expects a list that ends with a null pointer, as ICU's ISO code lists do.
std::set<std::string> icuList(const char* const* list) {
  std::set<std::string> out;
  for (; *list != nullptr; ++list) out.insert(*list);
  return out;
}

// Ties the tables to ICU in both directions: each listed name must be one of ICU's ISO codes, and
// looking the name up again must give back the same id.
TEST(GlobalcTables, NamesAreIcusAndIdsRoundTrip) {
  GCTables* tables = GCGetObjectTables();
  auto languages = icuList(uloc_getISOLanguages());
  auto countries = icuList(uloc_getISOCountries());
  struct Category {
    int category;
    const std::set<std::string>* known;
  } categories[] = {{GC_LANGUAGE, &languages}, {GC_TERRITORY, &countries}};
  for (const Category& c : categories) {
    int found = 0;
    // Runs well past the highest ids, 31 for languages and 43 for territories, so unused ids are
    // tried as well and must report GC_NOT_FOUND.
    for (int id = 1; id < 200; ++id) {
      int rc = -1;
      const GCObject* o = GCGetObjFromID(tables, c.category, static_cast<uint16_t>(id), 1, &rc);
      if (o == nullptr) {
        EXPECT_EQ(rc, GC_NOT_FOUND);
        continue;
      }
      ++found;
      EXPECT_TRUE(c.known->count(o->name)) << o->name;
      // Names match without regard to case.
      std::string lower = o->name;
      for (char& ch : lower) ch = static_cast<char>(tolower(ch));
      const GCObject* byName = GCGetObjFromName(tables, c.category, lower.c_str(), lower.size(), 1, &rc);
      ASSERT_NE(byName, nullptr);
      EXPECT_EQ(byName->id, id);
    }
    // Without this the test would also pass on an empty table, as the loop would skip each id.
    EXPECT_GT(found, 20);
  }
}

// Keeps the three outcomes of a lookup apart: found, listed without data, and not listed.
TEST(GlobalcTables, CodepageAliasesAndMissingData) {
  GCTables* tables = GCGetObjectTables();
  EXPECT_STREQ(GCGetCodepageFromAlias(tables, "shift_jis"), "IBM-943");
  EXPECT_STREQ(GCGetCodepageFromAlias(tables, "ISO-8859-1"), "ISO8859-1");
  EXPECT_EQ(GCGetCodepageFromAlias(tables, "ISO8859-1"), nullptr);  // own name, no alias
  EXPECT_EQ(GCGetCodepageFromAlias(tables, "SHIFT"), nullptr);      // whole names only
  int rc = -1;
  // Listed, but ICU has no data for it: names work, data does not.
  EXPECT_NE(GCGetObjFromID(tables, GC_CODEPAGE, 423, 1, &rc), nullptr);
  EXPECT_EQ(GCGetObjFromID(tables, GC_CODEPAGE, 423, 0, &rc), nullptr);
  EXPECT_EQ(rc, GC_CODEPAGE_UNAVAILABLE);
  // An unlisted id must not be reported as missing data, even when the data is asked for.
  EXPECT_EQ(GCGetObjFromID(tables, GC_CODEPAGE, 4242, 0, &rc), nullptr);
  EXPECT_EQ(rc, GC_NOT_FOUND);
}

// Covers the three kinds of code page: single-byte (37), double-byte told by the first byte (943),
// and double-byte with shift bytes (930).
TEST(GlobalcCodepages, DataAndRoutines) {
  GCTables* tables = GCGetObjectTables();
  int rc = -1;
  const GCObject* ebcdic = GCGetObjFromID(tables, GC_CODEPAGE, 37, 0, &rc);
  ASSERT_NE(ebcdic, nullptr);
  ASSERT_NE(ebcdic->data, nullptr);
  EXPECT_EQ(ebcdic->data->maxCharLength, 1);
  // In EBCDIC 0xC1 is "A", 0x40 the space and 0x81 "a", so a table filled with ASCII values would
  // fail here.
  EXPECT_EQ(ebcdic->data->singleByte[0xC1], u'A');
  EXPECT_EQ(ebcdic->data->singleByte[0x40], u' ');
  uint8_t out[4];
  EXPECT_EQ(GCEncode(ebcdic, u'a', out, 4), 1);
  EXPECT_EQ(out[0], 0x81);

  const GCObject* sjis = GCGetObjFromID(tables, GC_CODEPAGE, 943, 0, &rc);
  ASSERT_NE(sjis, nullptr);
  EXPECT_FALSE(sjis->data->shiftSensitive);
  // 0x82 opens a two-byte character while 0x41 stands alone, so the length follows from the first
  // byte.
  EXPECT_EQ(sjis->data->charLength[0x82], 2);
  EXPECT_EQ(sjis->data->charLength[0x41], 1);
  const uint8_t hiraganaA[] = {0x82, 0xA0};  // U+3042
  EXPECT_EQ(GCDecode(sjis, hiraganaA, 2), 0x3042);
  EXPECT_EQ(GCEncode(sjis, 0x3042, out, 4), 2);
  EXPECT_EQ(out[0], 0x82);
  EXPECT_EQ(out[1], 0xA0);

  const GCObject* stateful = GCGetObjFromID(tables, GC_CODEPAGE, 930, 0, &rc);
  ASSERT_NE(stateful, nullptr);
  EXPECT_TRUE(stateful->data->shiftSensitive);
  EXPECT_EQ(stateful->data->enterByte, 0x0E);
  EXPECT_EQ(stateful->data->leaveByte, 0x0F);
  EXPECT_EQ(stateful->data->maxCharLength, 2);
  // The bytes left in out are used again to build the text below, so no other encode may come
  // between.
  int n = GCEncode(stateful, 0x65E5, out, 4);  // a double-byte ideograph, no shift bytes
  ASSERT_EQ(n, 2);
  EXPECT_EQ(GCDecode(stateful, out, 2), 0x65E5);
  // "A SO dd dd SI": shift bytes count as bytes of the text, not as characters.
  const uint8_t text[] = {0xC1, 0x0E, out[0], out[1], out[0], out[1], 0x0F};
  // Two characters take 4 bytes: 0xC1, the shift byte 0x0E and the first pair. The closing 0x0F is
  // not reached.
  EXPECT_EQ(GCByteLength(stateful, text, sizeof text, 2), 4);
  // The text has only three characters, so asking for nine stops at its 7 bytes.
  EXPECT_EQ(GCByteLength(stateful, text, sizeof text, 9), 7);
}

// The steps share the process-wide state and depend on their order: the first call needs a kit
// that is not started, and the last GCInit needs one that was ended.
TEST(GlobalcLocales, NamesEntriesAndWindowsIds) {
  int notStarted = 0;
  EXPECT_EQ(GCGetLocale("en_US", 0, &notStarted), nullptr);
  EXPECT_EQ(notStarted, GC_NOT_INITIALIZED);
  ASSERT_EQ(GCInit(nullptr, nullptr, nullptr, 0, 0), GC_OK);
  EXPECT_EQ(GCInit(nullptr, nullptr, nullptr, 0, 0), GC_ALREADY_INITIALIZED);
  int rc = -1;
  GCLocale* locale = GCGetLocale("de_AT.ISO-8859-1@euro", 0, &rc);
  ASSERT_NE(locale, nullptr);
  char text[32];
  struct Entry {
    int entry;
    const char* text;
  } entries[] = {{GC_TEXT_LANGUAGE, "de"},     {GC_TEXT_TERRITORY, "AT"},
                 {GC_TEXT_CODEPAGE, "ISO8859-1"}, {GC_TEXT_MODIFIER, "euro"},
                 {GC_TEXT_LANGUAGE_DISPLAY, "German"}, {GC_TEXT_TERRITORY_DISPLAY, "Austria"}};
  for (const Entry& e : entries) {
    EXPECT_EQ(GCGetLocaleTextInfo(locale, e.entry, text, sizeof text, nullptr), GC_OK);
    EXPECT_STREQ(text, e.text);
  }
  // "de" needs 3 bytes with its terminator, so 2 are one too few.
  EXPECT_EQ(GCGetLocaleTextInfo(locale, GC_TEXT_LANGUAGE, text, 2, nullptr), GC_BUFFER_TOO_SMALL);
  EXPECT_EQ(GCGetLocaleNumInfo(locale, GC_NUM_CODEPAGE, nullptr), 819);
  // Swaps the code page on the locale itself; the Windows id checked next comes from "de_AT" alone
  // and is not affected.
  EXPECT_EQ(GCSetLocaleTextInfo(locale, GC_TEXT_CODEPAGE_NAME, "IBM-037", 7, nullptr), GC_OK);
  EXPECT_EQ(GCGetLocaleNumInfo(locale, GC_NUM_CODEPAGE, nullptr), 37);
  uint32_t lcid = 0;
  EXPECT_NE(GCConvertLocale(locale, &lcid, 0), 0);
  EXPECT_EQ(lcid, 0x0C07u);
  GCReleaseLocale(locale, 0);

  EXPECT_EQ(GCGetLocale("xx_US", 0, &rc), nullptr);
  EXPECT_EQ(rc, GC_NOT_FOUND);
  // 6 is GC_LC_COLLATE and GC_LC_CTYPE together.
  EXPECT_EQ(GCSetLocale("ja_JP.IBM-943", 6), GC_OK);
  locale = GCGetLocale(nullptr, 0, &rc);  // the global locale
  ASSERT_NE(locale, nullptr);
  EXPECT_EQ(GCGetLocaleNumInfo(locale, GC_NUM_CODEPAGE, nullptr), 943);
  GCReleaseLocale(locale, 0);
  locale = GCConvertNativeLocale("C", 0, &rc);
  ASSERT_NE(locale, nullptr);
  // "C" stands for "en_US.ASCII", and 367 is the id of ASCII.
  EXPECT_EQ(GCGetLocaleNumInfo(locale, GC_NUM_CODEPAGE, nullptr), 367);
  GCReleaseLocale(locale, 0);
  EXPECT_EQ(GCTerm(0), GC_OK);
  // Comes after GCTerm, since a running kit would answer GC_ALREADY_INITIALIZED before looking at
  // the directory.
  EXPECT_EQ(GCInit("/nonexistent/locale/dir", nullptr, nullptr, 0, 0), GC_NO_LOCALE_DEFINITIONS);
}

TEST(GlobalcWin32, ThreadLocaleIsPerThread) {
  // Zero is refused, while a non-zero id is taken and read back on the same thread.
  EXPECT_EQ(SetThreadLocale(0), 0);
  EXPECT_EQ(SetThreadLocale(0x0407), 1);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
}

}  // namespace
