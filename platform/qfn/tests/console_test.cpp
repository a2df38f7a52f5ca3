// Console commands, LEX1_Parse and parameter files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qfn/crf1.h"

namespace {

// Drains the session's output. The loop stops at the first non-zero status, whatever its reason,
// and takes each result as a NUL-terminated string.
std::vector<std::string> FetchAll(CRF1_Session* session, size_t size = 2048) {
  std::vector<std::string> lines;
  std::vector<char> buffer(size);
  while (CRF1_Fetch(session, buffer.data(), buffer.size()) == 0) lines.emplace_back(buffer.data());
  return lines;
}

// "resolve": one word at a time until none is left.
int ResolveHandler(const char* arguments, BSS1_Format* output, const CRF1_Record* record) {
  LEX1_Token token;
  int count = 0;
  // Each parse moves arguments past the word it took, which is what ends the loop. The last call,
  // which finds nothing, sets count to 0, so running out of words is told apart from a failure
  // that leaves a word counted.
  while (LEX1_Parse(output, &arguments, 1, 1, 0, &token, &count, nullptr, nullptr, nullptr) == 0)
    BSS1_PrintFormat(output, "%s/%s[%s] data=%s\n", record->command, record->subcommand, token.text,
                     static_cast<const char*>(record->data));
  return count == 0 ? 0 : 99;
}

// "load": exactly one argument, the handler's status is the command's status.
int LoadHandler(const char* arguments, BSS1_Format* output, const CRF1_Record* record) {
  LEX1_Token token;
  int status = LEX1_Parse(output, &arguments, 1, 1, 0, &token, nullptr, nullptr, nullptr, nullptr);
  // The parser's status becomes the command's own, so the tests below see LEX1_STATUS_MISSING and
  // LEX1_STATUS_BADQUOTE come out of CRF1_Execute.
  if (status != 0) return status;
  BSS1_PrintFormat(output, "loading %s (%s)\n", token.text, static_cast<const char*>(record->commandData));
  // Not zero, to show that the status reaches the caller and that the printed line can still be
  // fetched with it.
  return 7;
}

// Prints a line longer than one fetch returns, then a short one to show that the following line
// starts afresh.
int LongHandler(const char*, BSS1_Format* output, const CRF1_Record*) {
  std::string line(2500, 'z');
  BSS1_PrintFormat(output, "%s\nshort\n", line.c_str());
  return 0;
}

class QfnConsole : public testing::Test {
 protected:
  // Registration takes no session and refuses a name already taken, so it runs once for the suite,
  // while SetUp gives each test a session of its own.
  static void SetUpTestSuite() {
    CRF1_Command* command = nullptr;
    // The pointer given here reaches handlers as commandData; the one given to CRF1_Subcommand
    // arrives as data. The cases below print both.
    ASSERT_EQ(CRF1_Register(&command, 0, const_cast<char*>("cmd-data"), "qfnt", 0, "Manage the test", 0), 0);
    ASSERT_EQ(CRF1_Subcommand(command, ResolveHandler, const_cast<char*>("r"), "resolve", 0, "Resolve names", 0), 0);
    ASSERT_EQ(CRF1_Subcommand(command, LoadHandler, nullptr, "load", 0, "Load a file", 0), 0);
    ASSERT_EQ(CRF1_Subcommand(command, LongHandler, nullptr, "long", 0, "", 0), 0);
    // Names that differ only in case count as the same, for subcommands and for commands alike.
    EXPECT_EQ(CRF1_Subcommand(command, LoadHandler, nullptr, "LOAD", 0, "", 0), CRF1_STATUS_DUPLICATE);
    CRF1_Command* again = nullptr;
    EXPECT_EQ(CRF1_Register(&again, 0, nullptr, "QFNT", 0, "", 0), CRF1_STATUS_DUPLICATE);
    // A duplicate registration still hands back the command that holds the name.
    EXPECT_EQ(again, command);
  }
  void SetUp() override { ASSERT_EQ(CRF1_New(&session_), 0); }
  void TearDown() override { CRF1_Delete(session_); }
  CRF1_Session* session_ = nullptr;
};

TEST_F(QfnConsole, ExecuteRunsTheHandlerAndFetchGivesItsLines) {
  // A command without a subcommand succeeds and lists its subcommands in the order they were
  // registered, even one with an empty description. A missing argument gives a status and no
  // output, while an unclosed quote also prints a line.
  struct Case {
    const char* line;
    int status;
    std::vector<std::string> output;
  } cases[] = {
      {"qfnt resolve alpha \"two words\" beta", 0,
       {"qfnt/resolve[alpha] data=r", "qfnt/resolve[two words] data=r", "qfnt/resolve[beta] data=r"}},
      {"QFNT Load /tmp/x.xml", 7, {"loading /tmp/x.xml (cmd-data)"}},
      {"qfnt load", LEX1_STATUS_MISSING, {}},
      {"qfnt load \"unclosed", LEX1_STATUS_BADQUOTE, {"Missing closing quote"}},
      {"qfnt", 0, {"qfnt: Manage the test", "  resolve: Resolve names", "  load: Load a file", "  long: "}},
      {"qfnt nosuch", CRF1_STATUS_UNKNOWN, {"Unknown subcommand: qfnt nosuch"}},
      {"nosuch status", CRF1_STATUS_UNKNOWN, {"Unknown command: nosuch"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CRF1_Execute(session_, c.line), c.status) << c.line;
    // Fetching to the end here also keeps one case's lines from being taken for the next one's.
    EXPECT_EQ(FetchAll(session_), c.output) << c.line;
  }
}

TEST_F(QfnConsole, FetchGivesAtMost1024BytesPerCall) {
  ASSERT_EQ(CRF1_Execute(session_, "qfnt long"), 0);
  std::vector<std::string> lines = FetchAll(session_);
  ASSERT_EQ(lines.size(), 4u);
  // A fetch returns at most 1023 characters and the terminator even though the buffer holds 2048,
  // so the 2500 characters come as 1023 + 1023 + 454.
  EXPECT_EQ(lines[0], std::string(1023, 'z'));
  EXPECT_EQ(lines[1], std::string(1023, 'z'));
  EXPECT_EQ(lines[2], std::string(454, 'z'));
  EXPECT_EQ(lines[3], "short");
  char small[8];
  ASSERT_EQ(CRF1_Execute(session_, "qfnt load abcdefghijkl"), 7);
  ASSERT_EQ(CRF1_Fetch(session_, small, sizeof small), 0);
  EXPECT_STREQ(small, "loading");  // cut to the caller's buffer, the rest follows
}

TEST(QfnLex1, ParsesPositionalArguments) {
  // The cursor stops right after the last word taken, so "one two" with a maximum of 1 leaves "
  // two". With room for a third word, the search for it uses up the trailing blanks. Quotes join
  // with the text that touches them, giving "ab cd" as one word, and an empty pair counts as an
  // empty word.
  struct Case {
    const char* text;
    int maximum, minimum;
    int status;
    std::vector<std::string> tokens;
    // Null where the cursor is not checked.
    const char* rest;
  } cases[] = {
      {"one two", 1, 1, 0, {"one"}, " two"},
      {"  one   two  ", 3, 1, 0, {"one", "two"}, ""},
      {"", 1, 0, 0, {}, ""},
      {"   ", 1, 1, LEX1_STATUS_MISSING, {}, ""},
      {"a\"b c\"d e", 2, 2, 0, {"ab cd", "e"}, ""},
      {"\"\"", 1, 1, 0, {""}, ""},
      {"\"open", 1, 1, LEX1_STATUS_BADQUOTE, {}, nullptr},
  };
  for (const Case& c : cases) {
    LEX1_Token tokens[3];
    int count = -1;
    const char* cursor = c.text;
    int status = LEX1_Parse(nullptr, &cursor, c.maximum, c.minimum, 0, tokens, &count, nullptr, nullptr, nullptr);
    EXPECT_EQ(status, c.status) << c.text;
    // A missing argument still leaves a usable count and cursor; after the other failures neither
    // is looked at.
    if (status != 0 && status != LEX1_STATUS_MISSING) continue;
    std::vector<std::string> got;
    for (int i = 0; i < count; ++i) got.emplace_back(tokens[i].text, tokens[i].length);
    EXPECT_EQ(got, c.tokens) << c.text;
    if (c.rest) {
      EXPECT_STREQ(cursor, c.rest) << c.text;
    }
  }
  // Too few words is reported on the output, unless nothing at all was left.
  std::vector<std::string> records;
  BSS1_Format* output = nullptr;
  ASSERT_EQ(BSS1_NewFormat(&output, [](void* context, const uint8_t* record, size_t length) {
    // Drops the record's first octet, which holds the length and the line-end flag, and keeps the
    // text.
    static_cast<std::vector<std::string>*>(context)->emplace_back(reinterpret_cast<const char*>(record) + 1, length - 1);
  }, &records), 0);
  LEX1_Token pair[2];
  const char* one = "one";
  EXPECT_EQ(LEX1_Parse(output, &one, 2, 2, 0, pair, nullptr, nullptr, nullptr, nullptr), LEX1_STATUS_MISSING);
  const char* none = "  ";
  EXPECT_EQ(LEX1_Parse(output, &none, 2, 2, 0, pair, nullptr, nullptr, nullptr, nullptr), LEX1_STATUS_MISSING);
  BSS1_EndFormat(output);
  EXPECT_EQ(records, std::vector<std::string>{"Missing argument: 2 needed, 1 given"});

  // A word over the limit is refused with a status instead of being cut to fit.
  std::string huge(LEX1_TOKEN_MAX + 10, 'q');
  const char* cursor = huge.c_str();
  LEX1_Token token;
  EXPECT_EQ(LEX1_Parse(nullptr, &cursor, 1, 1, 0, &token, nullptr, nullptr, nullptr, nullptr), LEX1_STATUS_TOOLONG);
}

TEST(QfnPrm1, ReadsOneLinePerCall) {
  std::string path = std::string(QFN_T_FIXTURES) + "/params.txt";
  PRM1_File* file = nullptr;
  ASSERT_EQ(PRM1_OpenFile(&file, path.c_str()), 0);
  char line[64];
  std::vector<std::string> lines;
  while (PRM1_ReadFile(file, line, sizeof line) == 0) lines.emplace_back(line);
  // An empty line has to read as status 0, or the loop would stop there and lose the rest. The 63
  // characters of the fourth line are what a 64-byte buffer holds beside the terminator.
  EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second line", "", std::string(63, 'x'),
                                             "last without end"}));
  EXPECT_EQ(PRM1_CloseFile(file), 0);
  EXPECT_EQ(PRM1_OpenFile(&file, "/nonexistent/params.txt"), PRM1_STATUS_OPEN);
}

}  // namespace
