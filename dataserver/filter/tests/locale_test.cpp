// Text of locale-compared tables: collation, patterns, substrings counted in
// characters, and what happens without a usable locale.
#include <gtest/gtest.h>

#include "filter.h"
#include "plan_builder.h"
#include "test_table.h"

namespace fltest {
namespace {

// Adds 0x0200 to the 0x0400 used alone further down; with both bits set the filter keeps a locale
// to compare with.
constexpr uint16_t kKeepLocale = 0x0600;

// Builds plan and pool for one element on a 12-byte locale text column. Changes through el() or
// pool have to be made before bytes() is called, since the filter is compiled from those bytes.
struct LocaleFilter {
  PlanBuilder plan;
  PoolBuilder pool;
  LocaleFilter(uint32_t op, const std::string& literal, uint16_t options = kKeepLocale,
               uint32_t function = 0) {
    PlanElement e;
    e.op = op;
    e.function = function;
    e.col = kFix;
    e.colLen = 12;
    e.type = 1022;
    e.slot = 0;
    e.lit2 = 1;
    // Lengths count bytes, not characters: the single character 字 gives 3.
    e.valueLen = int16_t(literal.size());
    e.len2 = int16_t(literal.size());
    plan.record(kRecord).options(options).add(e);
    pool.text(1, literal, 1022);
  }
  PlanElement& el() { return plan.elements().front(); }
};

Row textRow(const std::string& s) {
  Row r(kRecord);
  // The 12 has to agree with the colLen that LocaleFilter sets.
  r.w().text(kFix, s, 12);
  return r;
}

TEST(LocaleText, DefaultLanguageIsFilledInAndTrailingBlanksDoNotCount) {
  LocaleFilter lf(4, "AB");
  Compiled f(lf.plan.bytes(), lf.pool.bytes());
  ASSERT_EQ(f.status(), 0);
  // The test sets no language, so the pool and the filter must both show the default that was
  // filled in.
  EXPECT_EQ(f.handle().filter->poolLanguage(), 0x03480001u);
  EXPECT_EQ(f.handle().filter->languageId, 0x03480001u);
  EXPECT_EQ(f.test(textRow("AB")), 0);
  EXPECT_EQ(f.test(textRow("ab")), 1);  // tertiary strength: case counts
  EXPECT_EQ(f.test(textRow("ABC")), 1);
}

TEST(LocaleText, OrderFollowsCollationNotBytes) {
  LocaleFilter lf(6, "b");  // LT
  Compiled f(lf.plan.bytes(), lf.pool.bytes());
  ASSERT_EQ(f.status(), 0);
  EXPECT_EQ(f.test(textRow("a")), 0);
  EXPECT_EQ(f.test(textRow("B")), 1);  // bytes would put "B" below "b"; collation does not
}

TEST(LocaleText, PatternsMatchWholeCharacters) {
  // The ? has to take all three bytes of 漢. Matched byte by byte it would take only E6 and then
  // find BC where X is wanted.
  LocaleFilter lf(59, "\xC3\xA9?X*");  // é, one character, X
  Compiled f(lf.plan.bytes(), lf.pool.bytes());
  ASSERT_EQ(f.status(), 0);
  EXPECT_EQ(f.test(textRow("\xC3\xA9\xE6\xBC\xA2X")), 0);  // é 漢 X
  EXPECT_NE(f.test(textRow("\xC3\xA9\xE6\xBC\xA2Y")), 0);
}

TEST(LocaleText, SubstringStartCountsCharacters) {
  LocaleFilter lf(4, "\xE5\xAD\x97", kKeepLocale, 7);  // 字
  // The start counts from zero and in characters, so 2 means the third one. In the first row that
  // is byte 5, after two bytes of é and three of 漢; in "ab字" it is byte 2.
  lf.el().substr = 2;
  lf.el().cmpLen = 1;
  Compiled f(lf.plan.bytes(), lf.pool.bytes());
  ASSERT_EQ(f.status(), 0);
  EXPECT_EQ(f.test(textRow("\xC3\xA9\xE6\xBC\xA2\xE5\xAD\x97Z")),
            0);  // é 漢 字 Z: the third character
  EXPECT_EQ(f.test(textRow("ab\xE5\xAD\x97")), 0);
  EXPECT_EQ(f.test(textRow("abc")), 1);
}

TEST(LocaleText, UnknownLanguageRefusesTheFilter) {
  LocaleFilter lf(4, "AB");
  lf.pool.language(0x7FFF00FE);
  Compiled f(lf.plan.bytes(), lf.pool.bytes());
  EXPECT_TRUE(f.status() == 312 || f.status() == 1022) << f.status();
}

TEST(LocaleText, WithoutALocaleComparesAreFalseAndPatternsReportTheFailure) {
  // Option 0x0400 alone: locale routines, but the filter keeps no locale.
  LocaleFilter eq(4, "AB", 0x0400);
  Compiled f(eq.plan.bytes(), eq.pool.bytes());
  ASSERT_EQ(f.status(), 0);
  EXPECT_EQ(f.test(textRow("AB")), 1);
  // XY does differ from AB, so a result of 1 shows that a compare without a locale is false even
  // for not-equal, instead of turning the failure into a match.
  LocaleFilter ne(5, "AB", 0x0400);
  Compiled g(ne.plan.bytes(), ne.pool.bytes());
  EXPECT_EQ(g.test(textRow("XY")), 1);
  LocaleFilter like(59, "A*", 0x0400);
  Compiled h(like.plan.bytes(), like.pool.bytes());
  EXPECT_EQ(h.test(textRow("AB")), 1022);
}

TEST(LocaleText, FailedContainmentSearchCountsAsNotFound) {
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement e;
  e.function = 6;
  e.col = kFix;
  e.colLen = 12;
  e.type = 1022;
  e.lit1 = 1;
  e.scale1 = 2;  // the search text's length for locale text
  plan.record(kRecord).options(0x0400).add(e);
  pool.text(1, "AB", 1022);
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  // The row does contain AB. The failed search still gives 207, the same status as text that is
  // not there, and the element's result1 holds 0.
  EXPECT_EQ(f.test(textRow("xxABxx")), 207);
  EXPECT_EQ(f.handle().filter->elements[0].result1, 0);
}

TEST(LocaleText, SearchTextIsFoundThroughTheLocale) {
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement e;
  e.function = 6;
  e.col = kFix;
  e.colLen = 12;
  e.type = 1022;
  e.lit1 = 1;
  // Three is the byte length of 漢, not its character count.
  e.scale1 = 3;
  plan.record(kRecord).options(kKeepLocale).add(e);
  pool.text(1, "\xE6\xBC\xA2", 1022);
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  EXPECT_EQ(f.test(textRow("a\xE6\xBC\xA2z")), 0);
  EXPECT_EQ(f.test(textRow("abc")), 207);
}

}  // namespace
}  // namespace fltest

namespace fltest {
namespace {

TEST(LocaleText, LanguageChangesBetweenSamplesAndAFailedChangeKeepsTheOld) {
  LocaleFilter lf(4, "AB");
  Compiled f(lf.plan.bytes(), lf.pool.bytes());
  ASSERT_EQ(f.status(), 0);
  auto* filter = f.handle().filter;
  filter->setPoolLanguage(0x01140002);  // de_DE
  // The new language takes effect when a sample begins, so languageId is checked after this call.
  // The second round relies on the same order: the bad language makes BeginSample fail, and the
  // German one stays in use.
  EXPECT_EQ(FLT1_BeginSample(f.handle(), 0), 0);
  EXPECT_EQ(filter->languageId, 0x01140002u);
  filter->setPoolLanguage(0x7FFF00FE);
  const int32_t st = FLT1_BeginSample(f.handle(), 0);
  EXPECT_TRUE(st == 312 || st == 1022) << st;
  EXPECT_EQ(filter->languageId, 0x01140002u);
  EXPECT_EQ(f.test(textRow("AB")), 0);  // sampling goes on with the old locale
}

}  // namespace
}  // namespace fltest
