// Blank trimming, tokens, case and the system-command code page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "qgn/framework.h"

namespace {

TEST(CopyUnpad, TrimsTrailingBlanks) {
  struct Case {
    const char* source;
    int length;
    const char* expected;
  };
  const Case cases[] = {{"NODE1   ", 0, "NODE1"},
                        {"     ", 0, ""},
                        {"AB  CD  ", 0, "AB  CD"},
                        {"ABC  XYZ", 5, "ABC"},  // only the first length characters count
                        {"", 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    char source[32];
    strcpy(source, c.source);
    char target[32] = "garbage";
    EXPECT_STREQ(Novem_CopyUnpad(target, source, c.length), c.expected);
    EXPECT_STREQ(source, c.source);
    // A null target trims in place.
    EXPECT_EQ(Novem_CopyUnpad(nullptr, source, c.length), source);
    EXPECT_STREQ(source, c.expected);
  }
}

TEST(GetToken, CopiesUpToTheDelimiterRun) {
  char source[] = "ALPHA,;,BETA";
  char token[16];
  char* next = Novem_GetToken(token, source, ",;");
  EXPECT_STREQ(token, "ALPHA");
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next, "BETA");
  EXPECT_EQ(Novem_GetToken(token, next, ",;"), nullptr);
  EXPECT_STREQ(token, "BETA");
}

TEST(NextTokenFromOption, WalksTheValuesOfAnOption) {
  char option[] = "A,B)";
  char token[16];
  char* next = Novem_NextTokenFromOption(token, option, ",");
  EXPECT_STREQ(token, "A");
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next, "B)");
  EXPECT_EQ(Novem_NextTokenFromOption(token, next, ","), nullptr);
  EXPECT_STREQ(token, "B");
}

TEST(NextTokenFromOption, EdgeForms) {
  struct Case {
    const char* text;
    const char* token;
    const char* rest;  // null: the scan ended
  };
  const Case cases[] = {
      {",, NODE1 , NODE2)", "NODE1", "NODE2)"},  // leading delimiters skipped
      {"NODE1", "NODE1", nullptr},               // no closing parenthesis
      {"NODE1,", "NODE1", nullptr},              // ends without ")"
      {")", "", nullptr},                        // empty option
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char text[32];
    strcpy(text, c.text);
    char token[32] = "";
    char* next = Novem_NextTokenFromOption(token, text, ", ");
    EXPECT_STREQ(token, c.token);
    if (c.rest == nullptr) {
      EXPECT_EQ(next, nullptr);
    } else {
      ASSERT_NE(next, nullptr);
      EXPECT_STREQ(next, c.rest);
    }
  }
}

TEST(Case, ConvertAndCompare) {
  char text[] = "Node_1a";
  EXPECT_STREQ(Novem_ConvertToUpper(text), "NODE_1A");
  EXPECT_STREQ(Novem_ConvertToLower(text), "node_1a");
  EXPECT_EQ(Novem_CaseCompare("Primary", "PRIMARY"), 0);
  EXPECT_EQ(Novem_CaseCompare("abc", "ABD"), 'C' - 'D');
  EXPECT_GT(Novem_CaseCompare("abcd", "ABC"), 0);
}

TEST(SystemCommandCodepage, MapsWindowsPagesToOem) {
  struct Case {
    int codePage;
    int language;
    int expected;
  };
  const Case cases[] = {{1252, 0x03180027, 737}, {1252, 0x012C0019, 737}, {1252, 0, 850},
                        {1251, 0, 866},          {1257, 0, 865},          {437, 0, 437},
                        {850, 0x03180027, 737}};
  for (const Case& c : cases) {
    EXPECT_EQ(Novem_CheckSystemCommandCodepage(c.codePage, c.language), c.expected)
        << c.codePage << " " << c.language;
  }
}

TEST(BrokenDownTime, NullArgumentsGiveNull) {
  time_t now = time(nullptr);
  char buffer[32];
  struct tm broken {};
  EXPECT_EQ(QGN_localtime(&now, nullptr), nullptr);
  EXPECT_EQ(QGN_gmtime(&now, nullptr), nullptr);
  EXPECT_EQ(QGN_asctime(&broken, nullptr), nullptr);
  EXPECT_EQ(QGN_ctime(&now, nullptr), nullptr);
  time_t epoch = 0;
  ASSERT_NE(QGN_gmtime(&epoch, &broken), nullptr);
  ASSERT_NE(QGN_asctime(&broken, buffer), nullptr);
  EXPECT_STREQ(buffer, "Thu Jan  1 00:00:00 1970\n");
  // A year the 26-character form cannot hold leaves an empty text.
  broken.tm_year = 20000;
  strcpy(buffer, "unchanged");
  EXPECT_EQ(QGN_asctime(&broken, buffer), nullptr);
  EXPECT_STREQ(buffer, "");
}

TEST(FrameworkSetup, EnvironmentMergeWithoutTheOlderRuntimeChangesNothing) {
  std::vector<std::string> before;
  for (char** e = environ; *e != nullptr; ++e) before.emplace_back(*e);
  MergeVC40Runtime();
  std::vector<std::string> after;
  for (char** e = environ; *e != nullptr; ++e) after.emplace_back(*e);
  EXPECT_EQ(before, after);
}

TEST(FrameworkSetup, DumpSettingsAndPoolsAfterSetUp) {
  Novem_InitializeFrameworkOnlyOnce();
  EXPECT_EQ(Novem_DumpData(), 1);
  EXPECT_EQ(Novem_DumpMaxRows(), 12);
  EXPECT_NE(Novem_LockPool(), nullptr);
  EXPECT_NE(Novem_TimerElementPool(), nullptr);
  EXPECT_NE(Novem_ListElementPool(), nullptr);
}

}  // namespace
