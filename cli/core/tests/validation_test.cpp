// Command lines against validation files: one table over the fixtures, the command name
// that would lead out of the directory, and ValidationExp over tokens.
#include "qclcore/validation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qtest/test_directory.h"

namespace {

// Ends in a slash, so that a case only adds the name of its directory.
const std::string kFixtures = std::string(QCL_FIXTURES) + "/cli/validation/";

struct Outcome {
  int result;
  std::string text;
  std::string command;  // entry 1 afterwards
};

// Runs inputValidation on a command line as main would receive it. The entries are taken by value
// because the call gets writable pointers and may change them; the pointers stay good since the
// vector is not resized after they are collected.
Outcome Validate(const std::string& directory, std::vector<std::string> entries) {
  setenv("QCLFILEPATH", directory.c_str(), 1);
  std::vector<char*> pointers;
  for (std::string& entry : entries) pointers.push_back(entry.data());
  // Starts as null so that a call that leaves no text shows up as "(null)", which differs from the
  // empty text of the login case.
  char* text = nullptr;
  Outcome outcome;
  outcome.result = inputValidation(static_cast<int>(pointers.size()), pointers.data(), &text);
  outcome.text = text != nullptr ? text : "(null)";
  // The text is copied first, as it belongs to the caller and is released with free.
  std::free(text);
  // Read after the call on purpose: inputValidation writes the command name back into the entry.
  outcome.command = entries.size() > 1 ? entries[1] : "";
  return outcome;
}

// A result of 0 comes with the implementation to run, 1 with a message about the options, and 9
// with the message for a command that has no validation file. Messages have the form id, count,
// parameters, without the letter that MessageRequest adds.
TEST(InputValidation, CommandLinesAgainstValidationFiles) {
  struct Case {
    const char* name;
    const char* fixture;
    std::vector<std::string> entries;
    int result;
    const char* text;
  };
  // An option is reported as it was typed: "-n" followed by "--name" is a repeat and names
  // "--name". A wrong length is reported like a wrong character, with 001E, while a number out of
  // range has its own message with both bounds: "0" against 1 to 10 gives 023E. A list of at most
  // three ends after "c", so "d" is then read as an entry of its own and is unknown.
  const Case cases[] = {
      {"Arguments N without options", "noargs", {"opsctl", "LIST"}, 0, "qcllist@enumwatch"},
      // Its Implementation element is a child: the entries are walked.
      {"Arguments N given an option", "noargs", {"opsctl", "list", "-z"}, 1, "003E@1@-z"},
      {"valid options",
       "options",
       {"opsctl", "newwatch", "--name", "Sit_A", "-c", "10", "-f"},
       0,
       "qclsit@newwatch"},
      {"an option twice",
       "options",
       {"opsctl", "newwatch", "-n", "a", "--name", "b"},
       1,
       "022E@1@--name"},
      {"a required value missing", "options", {"opsctl", "newwatch", "-f", "-n"}, 1, "002E@1@-n"},
      {"a required value that is an option",
       "options",
       {"opsctl", "newwatch", "-n", "-f"},
       1,
       "002E@1@-n"},
      {"a value against the pattern",
       "options",
       {"opsctl", "newwatch", "-n", "a b"},
       1,
       "001E@3@-n@String@[A-Za-z_]"},
      {"a hyphen at the second place of the pattern is not shown",
       "options",
       {"opsctl", "newwatch", "-d", "x", "-n", "ok", "-L", "a1"},
       1,
       "001E@3@-L@String@[A-Z]"},
      {"a wrong length",
       "options",
       {"opsctl", "newwatch", "-k", "ABC"},
       1,
       "001E@3@-k@String@[A-Z]"},
      {"the right length", "options", {"opsctl", "newwatch", "-k", "AB"}, 0, "qclsit@newwatch"},
      {"an Integer of 1 to 10 given 0",
       "options",
       {"opsctl", "newwatch", "-c", "0"},
       1,
       "023E@5@-c@Integer@[0-9]@1@10"},
      {"an Integer that is no number",
       "options",
       {"opsctl", "newwatch", "-c", "1x"},
       1,
       "001E@3@-c@Integer@[0-9]"},
      {"the range only where both bounds are given",
       "options",
       {"opsctl", "newwatch", "-c", "5", "-t", "99999"},
       0,
       "qclsit@newwatch"},
      {"a list of at most three given four",
       "options",
       {"opsctl", "newwatch", "-m", "a", "b", "c", "d"},
       1,
       "003E@1@d"},
      {"a list ends at an option",
       "options",
       {"opsctl", "newwatch", "-m", "a", "b", "-f"},
       0,
       "qclsit@newwatch"},
      {"a list value against the pattern",
       "options",
       {"opsctl", "newwatch", "-m", "a", "B"},
       1,
       "001E@3@-m@String@[a-z]"},
      {"an optional option followed by an option its pattern passes",
       "options",
       {"opsctl", "newwatch", "-d", "-f"},
       0,
       "qclsit@newwatch"},
      {"an optional option followed by an option its pattern refuses",
       "options",
       {"opsctl", "newwatch", "-s", "-f"},
       1,
       "001E@3@-s@String@[a-z]"},
      {"another Type checked as a String",
       "options",
       {"opsctl", "newwatch", "-x", "12/31"},
       0,
       "qclsit@newwatch"},
      {"another Type against its pattern",
       "options",
       {"opsctl", "newwatch", "-x", "late"},
       1,
       "001E@3@-x@Date@[0-9/]"},
      {"a pattern that does not compile matches nothing",
       "options",
       {"opsctl", "newwatch", "-b", "a"},
       1,
       "001E@3@-b@String@[a-"},
      {"no option of the command",
       "options",
       {"opsctl", "newwatch", "-n", "a", "-q"},
       1,
       "003E@1@-q"},
      {"options needed, none given", "options", {"opsctl", "newwatch"}, 1, "005E"},
      {"login gives no implementation",
       "login",
       {"opsctl", "Login", "-u", "me", "-p", "pw"},
       0,
       ""},
      {"a file that does not parse", "broken", {"opsctl", "broken", "-n", "x"}, 1, "003E@1@-n"},
      {"a file that does not parse, no options", "broken", {"opsctl", "broken"}, 1, "005E"},
      {"no validation file", "options", {"opsctl", "nowatch", "-n", "x"}, 9, "004E@1@nowatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Validate(kFixtures + c.fixture, c.entries);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.text, c.text);
  }
  // The file is found whatever the case of the name, and the caller sees the name in lower case
  // afterwards.
  EXPECT_EQ(Validate(kFixtures + "noargs", {"opsctl", "LiSt"}).command, "list");
}

// Gives each test a fresh directory for files of its own. The validation directory lies one level
// below the root, so that a file can also be placed just outside it.
class ValidationTree : public testing::Test {
 protected:
  void SetUp() override {
    root_ = qtest::FreshDirectory("validation");
    directory_ = root_ + "/vld";
    std::filesystem::create_directories(directory_);
  }
  // Takes the whole path, not one relative to the directory, and makes the parent directories that
  // are absent, such as "qcl.." in the test below.
  void Write(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(relative).parent_path());
    std::ofstream(relative, std::ios::binary) << text;
  }
  std::string root_, directory_;
};

// The element names are what ValidationExp is asked for: "names" accepts lower-case letters,
// "bare" has no pattern, and the pattern of "odd" does not compile. Arguments is N and there is an
// Implementation, so a command that reached this file would pass without options.
constexpr const char* kValid =
    "<Commands><Command Arguments=\"N\"><names Short=\"-l\" Required=\"Y\" "
    "ValidationRegExp=\"[a-z]\"/><bare Short=\"-b\"/><odd Short=\"-o\" ValidationRegExp=\"(\"/>"
    "<Implementation Type=\"x\" Entry=\"planted\"/></Command></Commands>";

// The file name is "qcl", the command, then "Vld.xml". So "../x" would lead to "qcl../xVld.xml"
// and "a/b" to "qcla/bVld.xml". As the files there are valid, a result of 9 can only come from the
// name being refused.
TEST_F(ValidationTree, ACommandNameThatIsNoPlainNameFindsNoFile) {
  // Valid files wait where each name would lead.
  Write(directory_ + "/qcl../xVld.xml", kValid);
  Write(directory_ + "/qcla/bVld.xml", kValid);
  Write(root_ + "/qclxVld.xml", kValid);
  Write(directory_ + "/qcl.hiddenVld.xml", kValid);
  for (const char* name : {"../x", "a/b", "a\\b", ".hidden"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = Validate(directory_, {"opsctl", name});
    EXPECT_EQ(outcome.result, 9);
    EXPECT_EQ(outcome.text, std::string("004E@1@") + name);
    int passed = -1;
    char value[] = "abc";
    // The other entry point opens files by the same kind of name, so it must refuse these names as
    // well.
    EXPECT_EQ(ValidationExp(name, "names", value, &passed, nullptr), 9);
  }
  // A link out of the directory is refused too.
  std::filesystem::create_symlink(root_ + "/qclxVld.xml", directory_ + "/qcllinkedVld.xml");
  // The link's target is a valid file in the root, so it is refused for where it leads and not for
  // what it holds.
  EXPECT_EQ(Validate(directory_, {"opsctl", "linked"}).result, 9);
  // An empty file.
  Write(directory_ + "/qclemptyVld.xml", "");
  const Outcome empty = Validate(directory_, {"opsctl", "empty"});
  // An empty file is told apart from an absent one by the result, 8 against 9, although the
  // message is the same.
  EXPECT_EQ(empty.result, 8);
  EXPECT_EQ(empty.text, "004E@1@empty");
}

// With delimiters the value is checked token by token and the passed tokens are counted. With null
// delimiters the whole value is checked as one and the count is not written, which is why it
// starts at -1.
TEST_F(ValidationTree, ValidationExpOverTokens) {
  Write(directory_ + "/qcltokensVld.xml", kValid);
  setenv("QCLFILEPATH", directory_.c_str(), 1);
  struct Case {
    const char* name;
    const char* option;
    const char* value;
    const char* delimiters;
    int result;
    int passed;  // -1: not written
  };
  // In "abc,1x,def" the count is 1, not 2, so checking stops at the first token that fails. An
  // empty value has no token to fail and passes with delimiters, but as a whole value it does not
  // match the pattern.
  const Case cases[] = {
      {"three names, the second fails", "names", "abc,1x,def", ",", 9, 1},
      {"every name passes", "names", "abc,def;ghi", ",;", 0, 3},
      {"an empty value", "names", "", ",", 0, 0},
      {"only delimiters", "names", ",,,", ",", 0, 0},
      {"doubled delimiters make no empty token", "names", ",,ab,,cd,", ",", 0, 2},
      {"whole, passing", "names", "abc", nullptr, 0, -1},
      {"whole, the delimiter is no letter", "names", "abc,def", nullptr, 9, -1},
      {"whole, empty", "names", "", nullptr, 9, -1},
      {"no such option", "missing", "abc", nullptr, 9, -1},
      {"an option without a pattern", "bare", "abc", nullptr, 9, -1},
      {"a pattern that does not compile", "odd", "(", nullptr, 9, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call takes a writable pointer, so each case works on a copy and not on the literal.
    std::string value = c.value;
    int passed = -1;
    // The upper-case name finds the file written as "qcltokensVld.xml", so here too the name is
    // lowered first.
    EXPECT_EQ(ValidationExp("TOKENS", c.option, value.data(), &passed, c.delimiters), c.result);
    EXPECT_EQ(passed, c.passed);
  }
  char value[] = "abc";
  // The count pointer may be null when no count is wanted. This call and the last one give the
  // same pair of results as inputValidation: 9 for no file, 8 for an empty one.
  EXPECT_EQ(ValidationExp("notokens", "names", value, nullptr, nullptr), 9);
  Write(directory_ + "/qclemptyVld.xml", "");
  EXPECT_EQ(ValidationExp("empty", "names", value, nullptr, nullptr), 8);
}

// The copy is the caller's and is released with free. Digits and the underscore come through
// unchanged.
TEST(ToLower, MakesANewLowerCaseCopy) {
  char* lower = nullptr;
  ToLower("NewWatch_1", &lower);
  ASSERT_NE(lower, nullptr);
  EXPECT_STREQ(lower, "newwatch_1");
  std::free(lower);
}

}  // namespace
