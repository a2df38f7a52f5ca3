// The byte-string primitives: wildcard patterns, containment searches and
// the blank-padded comparison.
#include "string_match.h"

#include <gtest/gtest.h>

#include <string>

namespace qlbsieve {
namespace {

// Points into the string's own buffer, so the result is valid only while the string lives. A
// temporary lasts until the end of the full expression, which is enough for the calls below.
const uint8_t* u(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

struct PatternCase {
  std::string data;
  std::string pattern;
  int32_t field;
  bool matches;
};

class Pattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Pattern, MatchesAsExpected) {
  const auto& c = GetParam();
  EXPECT_EQ(ComparePattern(u(c.data), int32_t(c.data.size()), u(c.pattern),
                           int32_t(c.pattern.size()), c.field),
            c.matches ? 0 : 207)
      << "data '" << c.data << "' pattern '" << c.pattern << "' field " << c.field;
}

// A star may stand for nothing while a question mark needs one character, so ab*? refuses ab and
// accepts abc. In abxcd against a*c? the star takes bx and the question mark takes d.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pattern,
    ::testing::Values(PatternCase{"abc", "ab", 0, true},  // not anchored at the end
                      PatternCase{"abc", "*c", 0, true}, PatternCase{"ac", "a?c", 0, false},
                      PatternCase{"AB  ", "AB  ", 0, true}, PatternCase{"AB  ", "AB*", 0, true},
                      PatternCase{"AB", "AB??", 4, true},  // padding positions count
                      PatternCase{"AB", "AB???", 4, false}, PatternCase{"", "", 0, true},
                      PatternCase{"xyz", "", 0, true}, PatternCase{"ab", "ab*?", 0, false},
                      PatternCase{"abc", "ab*?", 0, true}, PatternCase{"abxcd", "a*c?", 0, true},
                      PatternCase{"aXbXc", "a*b*c", 0, true},
                      PatternCase{"aXbXd", "a*b*c", 0, false},
                      PatternCase{"ab", "abcdefgh", 0,
                                  false},                   // longer than twice the limit plus one
                      PatternCase{"Ab", "ab", 0, false}));  // case counts

// The longer data goes first: had that call changed the pattern in place, the second answer could
// differ.
TEST(Pattern, NeverRewritesItsLiteralSoItAnswersTheSameEveryTime) {
  const std::string pattern = "ab*?";
  const std::string before = pattern;
  EXPECT_EQ(ComparePattern(u("abc"), 3, u(pattern), 4, 0), 0);
  EXPECT_EQ(pattern, before);
  EXPECT_EQ(ComparePattern(u("ab"), 2, u(pattern), 4, 0), 207);  // still needs one more character
}

// An empty needle counts as not found. In ABCABD the search must resume after the partial match at
// 0 to find ABD at 3.
TEST(Containment, FindsWholeNeedlesOnly) {
  EXPECT_EQ(containsBytes(u("ABC"), 3, u("BC"), 2), 1);
  EXPECT_EQ(containsBytes(u("ABC"), 3, u("ABCD"), 4), 0);
  EXPECT_EQ(containsBytes(u("ABC"), 3, u(""), 0), 0);
  EXPECT_EQ(containsBytes(u("ABCABD"), 6, u("ABD"), 3), 1);
}

// XY in a field of 4 has two padding blanks, enough for the needle; a field of 3 has only one.
TEST(Containment, PaddedTextHoldsBlankNeedlesWithinItsField) {
  EXPECT_EQ(containsPadded(u("XY"), 2, u("  "), 2, 4, ' '), 1);
  EXPECT_EQ(containsPadded(u("XY"), 2, u("  "), 2, 3, ' '), 0);
  EXPECT_EQ(containsPadded(u("XYZ"), 3, u("Z "), 2, 5, ' '), 1);  // runs into the padding
  EXPECT_EQ(containsPadded(u("XYZ"), 3, u("Z "), 2, 3, ' '), 0);
  EXPECT_EQ(containsPadded(u("XYZ"), 3, u("YZ"), 2, 3, ' '), 1);
}

TEST(PaddedCompare, ShorterStringCountsAsBlankPadded) {
  EXPECT_EQ(comparePadded(u("AB"), 2, u("AB  "), 4, ' '), 0);
  EXPECT_LT(comparePadded(u("AB"), 2, u("ABC"), 3, ' '), 0);
  EXPECT_GT(comparePadded(u("ABC"), 3, u("AB"), 2, ' '), 0);
  // A byte of 0xE9 beyond the common part counts as negative, below the blank.
  EXPECT_GT(comparePadded(u("AB"), 2, u("AB\xE9"), 3, ' '), 0);
  // 0x1F is one below the blank (0x20), so the padded AB is still the greater.
  EXPECT_GT(comparePadded(u("AB"), 2, u("AB\x1F"), 3, ' '), 0);
  EXPECT_LT(comparePadded(u("AB  "), 4, u("AB x"), 4, ' '), 0);
}

}  // namespace
}  // namespace qlbsieve
