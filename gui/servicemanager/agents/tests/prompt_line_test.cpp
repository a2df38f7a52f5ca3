// The field splitter of prompt, launch and reply lines, the range check and the text
// filler, by tables.
#include "svcagents/prompt_line.h"

#include <gtest/gtest.h>

#include "svcagents/program_text.h"

namespace {

using svcagents::PromptLine;

// Word, kind and parameter cut the rest of the line at dots as well as equals signs, while
// Command() gives that rest uncut from the word on. So "setup.sh -v a.b" splits into "setup", "sh
// -v a" and "b", but its command stays whole. A separator skipped before the word is lost to the
// command too: "./tool.sh" comes back as "/tool.sh".
TEST(PromptLineTest, SplitsFieldsAtEqualsAndDotsKeepingCase) {
  struct Case {
    const char* line;
    const char* text;
    const char* marker;
    const char* word;
    const char* kind;
    const char* parameter;
    const char* command;
    // True when the marker is TYPE, in capitals or not; KIND or an empty marker gives false.
    bool typed;
  } cases[] = {
      {"\"Enter the port\"=TYPE=REPLYANDVALIDATE=RANGE=1-65535", "Enter the port", "TYPE",
       "REPLYANDVALIDATE", "RANGE", "1-65535", "REPLYANDVALIDATE=RANGE=1-65535", true},
      {"\"Host name\"  =type=Reply", "Host name", "type", "Reply", "", "", "Reply", true},
      // Separators before a field are skipped.
      {"==\"Run it\"..TYPE==setup.sh -v a.b", "Run it", "TYPE", "setup", "sh -v a", "b",
       "setup.sh -v a.b", true},
      {"\"Info only\"=KIND=INFO", "Info only", "KIND", "INFO", "", "", "INFO", false},
      {"\"\"=TYPE=./tool.sh", "", "TYPE", "/tool", "sh", "", "/tool.sh", true},
      {"", "", "", "", "", "", "", false},
      {"x", "", "", "", "", "", "", false},
  };
  for (const Case& c : cases) {
    PromptLine line = svcagents::SplitPromptLine(c.line);
    EXPECT_EQ(line.text, c.text) << c.line;
    EXPECT_EQ(line.marker, c.marker) << c.line;
    EXPECT_EQ(line.word, c.word) << c.line;
    EXPECT_EQ(line.kind, c.kind) << c.line;
    EXPECT_EQ(line.parameter, c.parameter) << c.line;
    EXPECT_EQ(line.Command(), c.command) << c.line;
    EXPECT_EQ(line.Typed(), c.typed) << c.line;
  }
}

// Folding the case first lets "@reply@" and "@Reply@" match the one marker. A line without the
// marker still yields its key: "Port" gives "PORT" but is not valid.
TEST(PromptLineTest, ReplyLinesAreUpperCasedBeforeTheMarkerIsChecked) {
  struct Case {
    const char* line;
    const char* key;
    bool valid;
  } cases[] = {
      {"HostName=@REPLY@", "HOSTNAME", true},
      {"port=@reply@", "PORT", true},
      {"Port==@Reply@", "PORT", true},
      {"Port=@ANSWER@", "PORT", false},
      {"Port", "PORT", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    svcagents::ReplyLine reply = svcagents::SplitReplyLine(c.line);
    EXPECT_EQ(reply.key, c.key) << c.line;
    EXPECT_EQ(reply.Valid(), c.valid) << c.line;
  }
}

// An answer counts by its leading integer: " 80" is 80 and "443x" is 443, both within 1 to 65535.
// "abc" reads as 0 and fails because the minimum is 1. The long run of nines must not wrap round
// into the range.
TEST(PromptLineTest, RangeTakesTheNumbersAroundTheFirstDashAndReadsAnswersAsIntegers) {
  svcagents::AnswerRange port = svcagents::ParseRange("1-65535");
  EXPECT_EQ(port.minimum, 1);
  EXPECT_EQ(port.maximum, 65535);
  struct Case {
    const char* answer;
    bool holds;
  } cases[] = {{"0", false},     {"1", true},    {"65535", true},
               {"70000", false}, {"abc", false}, {" 80", true},
               {"443x", true},   {"-5", false},  {"99999999999999999999", false}};
  for (const Case& c : cases) EXPECT_EQ(port.Holds(c.answer), c.holds) << c.answer;
  // A range that admits 0 takes a text without a number as 0.
  EXPECT_TRUE(svcagents::ParseRange("0-10").Holds("abc"));
  // Without a dash the maximum is 0, below the minimum of 5, so even 5 is refused.
  svcagents::AnswerRange open = svcagents::ParseRange("5");
  EXPECT_EQ(open.minimum, 5);
  EXPECT_EQ(open.maximum, 0);
  EXPECT_FALSE(open.Holds("5"));
}

TEST(PromptLineTest, LineBreaksAndBlanks) {
  EXPECT_TRUE(svcagents::BreaksLines("a\nb"));
  EXPECT_TRUE(svcagents::BreaksLines("a\rb"));
  // The length is passed because a string built from the bare literal would end at the NUL.
  EXPECT_TRUE(svcagents::BreaksLines(std::string("a\0b", 3)));
  EXPECT_FALSE(svcagents::BreaksLines("a b\t"));
  EXPECT_EQ(svcagents::TrimBlanks(" \t a b \t"), "a b");
  EXPECT_EQ(svcagents::TrimBlanks("   "), "");
}

// With one argument "{2}" has no partner, so the mark stays as written.
TEST(ProgramTextTest, FillsNumberedArgumentsAndLeavesTheRest) {
  EXPECT_EQ(svcagents::FillIn("{0} and {1}, {0}", {"a", "b"}), "a and b, a");
  EXPECT_EQ(svcagents::FillIn("{2} {x} {} {", {"a"}), "{2} {x} {} {");
  // An argument holding a mark is not filled in again.
  EXPECT_EQ(svcagents::FillIn("{0}{1}", {"{1}", "b"}), "{1}b");
}

}  // namespace
