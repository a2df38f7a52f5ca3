// The console readers of the action, bulk and deploy commands over input from a file:
// characters with their re-prompt, words, numbers, line ends and the end of input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "catalogue_tree.h"
#include "qclcore/answers.h"
#include "qclcore/prompts.h"
#include "qtest/test_directory.h"

namespace {

using qcltest::CatalogueTree;
using qcltest::Printed;

// Standard input reads text for the life of the object.
class Input {
 public:
  explicit Input(const std::string& text) {
    path_ = qtest::FreshDirectory("console-readers") + "/stdin";
    std::ofstream(path_, std::ios::binary) << text;
    EXPECT_NE(nullptr, std::freopen(path_.c_str(), "r", stdin));
  }

 private:
  std::string path_;
};

class ConsoleReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Messages("qcltstErr.xml",
                   "<Message ID=\"QCLTST020I\"><MsgText>[<Variable index=\"0\">c</Variable>]"
                   "</MsgText></Message>");
  }
  CatalogueTree tree_;
};

TEST_F(ConsoleReaders, ConfirmationTakesOneCharacterAndAsksAgainAfterAnyOther) {
  struct Case {
    const char* input;
    bool yes;
    const char* printed;
  };
  const Case cases[] = {
      {"y\n", true, ""},
      {"Yes\n", true, ""},
      {"n\n", false, ""},
      {"x\ny\n", true, "\n[x]"},
      {"xyz\nN\n", false, "\n[x]"},     // the rest of a refused line is dropped
      {"\nq\nY", true, "\n[\n]\n[q]"},  // an empty line is refused without dropping the next
      {"", false, ""},                  // end of input answers no
      {"abc", false, "\n[a]"},
  };
  for (const Case& c : cases) {
    Input input(c.input);
    bool yes = !c.yes;
    const std::string printed =
        Printed([&] { yes = confirmCommandExecution("020I", "qcltstErr.xml"); });
    EXPECT_EQ(c.yes, yes) << c.input;
    EXPECT_EQ(c.printed, printed) << c.input;
  }
}

TEST_F(ConsoleReaders, CharactersSkipLineEndsWhenAskedAndKeepTheirLine) {
  {
    Input input("\r\n\nab\n");
    EXPECT_EQ('a', ReadConsoleCharacter(true));
    EXPECT_EQ('b', ReadConsoleCharacter(true));
    EXPECT_EQ(EOF, ReadConsoleCharacter(true));
  }
  {
    Input input("\nx");
    EXPECT_EQ('\n', ReadConsoleCharacter(false));
    DiscardConsoleLine();
    EXPECT_EQ(EOF, ReadConsoleCharacter(false));
  }
  {
    Input input("x\r\ny");  // no line dropped: the y after the refused x is taken
    int answer = 0;
    const std::string printed = Printed(
        [&] { answer = AskConsoleCharacter("YyNn", "020I", "qcltstErr.xml", false, true); });
    EXPECT_EQ('y', answer);
    EXPECT_EQ("\n[x]", printed);  // each message starts its line
  }
}

TEST(ConsoleWords, WordsAndNumbers) {
  {
    Input input("  \r\n first second\nthird-word-longer-than-the-limit\n");
    std::string word;
    ASSERT_TRUE(ReadConsoleWord(&word, 15));
    EXPECT_EQ("first", word);  // the rest of its line is gone
    ASSERT_TRUE(ReadConsoleWord(&word, 15));
    EXPECT_EQ("third-word-long", word);
    EXPECT_FALSE(ReadConsoleWord(&word, 15));
  }
  {
    Input input("12\nx1\n-3\n12abc\n");
    long number = 0;
    bool valid = false;
    ASSERT_TRUE(ReadConsoleNumber(&number, &valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ(12, number);
    ASSERT_TRUE(ReadConsoleNumber(&number, &valid));
    EXPECT_FALSE(valid);
    ASSERT_TRUE(ReadConsoleNumber(&number, &valid));
    EXPECT_EQ(-3, number);
    ASSERT_TRUE(ReadConsoleNumber(&number, &valid));
    EXPECT_FALSE(valid) << "digits then letters";
    EXPECT_FALSE(ReadConsoleNumber(&number, &valid));
  }
}

TEST(HubAnswers, KindsByTheirMarkersAndRowsAsTexts) {
  struct Case {
    const char* answer;
    qcl::AnswerKind kind;
  };
  const Case cases[] = {
      {"<TABLE name=\"a\"><DATA><ROW><A>1</A></ROW></DATA></TABLE>", qcl::AnswerKind::kRows},
      {"<TABLE name=\"a\"><OBJECT>a</OBJECT></TABLE>", qcl::AnswerKind::kEmpty},
      {"<TABLE></TABLE>", qcl::AnswerKind::kException},  // a bare start tag
      {"<SOAP-ENV:Fault>Request Failure</SOAP-ENV:Fault>", qcl::AnswerKind::kException},
      {"", qcl::AnswerKind::kException},
      {nullptr, qcl::AnswerKind::kException},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.kind, qcl::ReadAnswerKind(c.answer)) << (c.answer ? c.answer : "(null)");

  qcl::AnswerRows rows;
  ASSERT_EQ(0, qcl::ReadAnswerRows(
                   "<TABLE><DATA><ROW><A>1</A><B>x </B></ROW><ROW><A>2</A></ROW></DATA></TABLE>", 2,
                   &rows));
  EXPECT_EQ((qcl::AnswerRows{{"1", "x"}, {"2", ""}}), rows);
  EXPECT_EQ(5, qcl::ReadAnswerRows("<TABLE name=\"a\"></TABLE>", 1, &rows));
  EXPECT_EQ(6, qcl::ReadAnswerRows("<TABLE><ROW>", 1, &rows));
  EXPECT_EQ(5, qcl::ReadAnswerRows(nullptr, 1, &rows));
  EXPECT_EQ(2u, rows.size()) << "rows are left as they were";
}

}  // namespace
