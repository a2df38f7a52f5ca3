// StringTokenizer over runs of delimiters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qpl/string_tokenizer.h"

namespace {

using QPL::String;

TEST(QplTokenizer, TokensBetweenRunsOfDelimiters) {
  struct Case {
    const char16_t* text;
    const char16_t* delimiters;
    std::vector<std::u16string> tokens;
  } cases[] = {
      {u";;a;;b;", u";", {u"a", u"b"}},
      {u"A=1:2", u"=:", {u"A", u"1", u"2"}},
      {u"", u";", {}},
      {u";;;", u";", {}},
      {u"one", u";", {u"one"}},
  };
  for (const Case& c : cases) {
    StringTokenizer tokens{String(c.text), String(c.delimiters)};
    EXPECT_EQ(tokens.countTokens(), static_cast<int>(c.tokens.size()));
    std::vector<std::u16string> got;
    while (tokens.hasMoreTokens()) {
      String token = tokens.nextToken();
      got.emplace_back(token.getData(), token.length());
      EXPECT_EQ(tokens.countTokens(), static_cast<int>(c.tokens.size() - got.size()));
    }
    EXPECT_EQ(got, c.tokens);
    EXPECT_THROW(tokens.nextToken(), QPL::IndexOutOfBoundsException);
  }
}

TEST(QplTokenizer, CopiesGoOnIndependently) {
  StringTokenizer tokens(String(u"a b c"), String(u" "));
  tokens.nextToken();
  StringTokenizer copy(tokens);
  EXPECT_TRUE(copy.nextToken() == String(u"b"));
  EXPECT_TRUE(copy.nextToken() == String(u"c"));
  EXPECT_TRUE(tokens.nextToken() == String(u"b"));
}

TEST(QplTokenizer, WithoutDelimitersEveryTestOfATextThrows) {
  StringTokenizer none(String(u"abc"));
  EXPECT_THROW(none.hasMoreTokens(), QPL::IndexOutOfBoundsException);
  EXPECT_THROW(none.countTokens(), QPL::IndexOutOfBoundsException);
  EXPECT_THROW(none.nextToken(), QPL::IndexOutOfBoundsException);
  StringTokenizer empty{String()};
  EXPECT_FALSE(empty.hasMoreTokens());
}

}  // namespace
