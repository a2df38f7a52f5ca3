/*
 * Runs the text routines over small tables of inputs and expected results, then checks the cases
 * that a table cannot show: returned pointers, unchanged sources and ownership of copies.
 */
#include "qsoapstrings/string_routines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qsoapstrings/dup_string.h"

namespace {

TEST(SoapStrings, CompareIgnoresCaseAndStopsAtTheCount) {
  struct Case {
    const char* a;
    const char* b;
    size_t n;  // 0: WSQL_stricmp
    int sign;
  };
  const Case cases[] = {
      {"Action", "ACTION", 0, 0}, {"abc", "abd", 0, -1}, {"abd", "ABC", 0, 1},
      {"ab", "abc", 0, -1},       {"", "", 0, 0},        {"abcX", "ABCy", 3, 0},
      {"abc", "abd", 3, -1},      {"x", "y", 0, -1},
  };
  for (const Case& c : cases) {
    const int result = c.n == 0 ? WSQL_stricmp(c.a, c.b) : WSQL_strnicmp(c.a, c.b, c.n);
    // The routines return a character difference of any size, so only its sign is compared with
    // the table.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " " << c.b << " " << c.n;
  }
  // A count of 0 cannot be a table row, because there it selects WSQL_stricmp.
  EXPECT_EQ(WSQL_strnicmp("a", "b", 0), 0);
  // The difference of the converted characters.
  EXPECT_EQ(WSQL_stricmp("a", "C"), 'A' - 'C');
}

TEST(SoapStrings, TrimmedCopyAndCutInPlace) {
  char text[] = "name   ";
  char target[16];
  EXPECT_EQ(WSQL_copyTrimmed(target, text, 0), target);
  EXPECT_STREQ(target, "name");
  EXPECT_STREQ(text, "name   ");  // the source stays
  char part[] = "ab  cd";
  // Only the first four characters count: "ab" and two blanks, trimmed to "ab". The "cd" behind
  // them is ignored.
  EXPECT_STREQ(WSQL_copyTrimmed(target, part, 4), "ab");
  // Without a target the returned pointer is the text itself, now cut after "name".
  EXPECT_EQ(WSQL_copyTrimmed(nullptr, text, 0), text);
  EXPECT_STREQ(text, "name");
  char blanks[] = "   ";
  EXPECT_STREQ(WSQL_copyTrimmed(nullptr, blanks, 0), "");
}

TEST(SoapStrings, CleanIdentifierKeepsLettersDigitsAndUnderscores) {
  const std::pair<const char*, const char*> cases[] = {
      {"9Attr-Name", "AttrName"},    {"123", ""}, {"_x_1", "x_1"},
      {"Free_Space%", "Free_Space"}, {"", ""},    {"-- 4a", "a"},
  };
  for (const auto& [in, out] : cases) {
    // The routine needs writable storage. It shortens the text by moving the NUL, which the
    // string's own size does not follow, so the result is read through c_str().
    std::string text = in;
    EXPECT_EQ(WSQL_cleanIdentifier(text.data()), 0);
    EXPECT_STREQ(text.c_str(), out) << in;
  }
}

TEST(SoapStrings, DupStringCopiesTheGivenLength) {
  char* three = dupString("abcdef", 3);
  EXPECT_STREQ(three, "abc");
  // The copy comes from malloc and belongs to the caller, so it goes back through free, not
  // delete.
  std::free(three);
  char* whole = dupString("abcdef", 0);
  EXPECT_STREQ(whole, "abcdef");
  std::free(whole);
  EXPECT_EQ(dupString(nullptr, 0), nullptr);
}

}  // namespace
