// Replies in their one-line and multi-line forms, and what is not a reply.
#include "qftp/ftp_reply.h"

#include <gtest/gtest.h>

namespace {

using qftp::ReplyParser;
using Step = ReplyParser::Step;

// Feeds each line to a new parser and compares the step after every one, so a reply that ends too
// early or too late is caught at the line where it happens.
TEST(FtpReply, OneAndMultiLineForms) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<Step> steps;
    int code;
  } cases[] = {
      {"one line", {"220 ready"}, {Step::kDone}, 220},
      {"bare code", {"226"}, {Step::kDone}, 226},
      {"multi-line",
       {"230-Hello", "  any text", "230-more", "230 done"},
       {Step::kMore, Step::kMore, Step::kMore, Step::kDone},
       230},
      {"other code inside",
       {"211-Features", "550 not the end", "211 End"},
       {Step::kMore, Step::kMore, Step::kDone},
       211},
      {"letters", {"2x0 forged"}, {Step::kInvalid}, 0},
      {"short", {"22"}, {Step::kInvalid}, 0},
      {"no separator", {"2201"}, {Step::kInvalid}, 0},
      {"class 6", {"600 unknown"}, {Step::kInvalid}, 0},
      {"NUL", {std::string("220 a\0b", 7)}, {Step::kInvalid}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplyParser parser;
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(parser.AddLine(c.lines[i]), c.steps[i]);
    // The code is compared just for finished replies; the 0 in the invalid cases is never looked
    // at.
    if (c.steps.back() == Step::kDone) {
      EXPECT_EQ(parser.Reply().code, c.code);
      EXPECT_EQ(parser.Reply().text.back(), '\n');
    }
  }
}

TEST(FtpReply, TextIsCapped) {
  ReplyParser parser;
  ASSERT_EQ(parser.AddLine("220-start"), Step::kMore);
  // With a hyphen after the code, this line repeats 220 without closing the reply, so the text can
  // only grow.
  std::string line = "220-" + std::string(1000, 'x');
  Step step = Step::kMore;
  int lines = 0;
  while (step == Step::kMore && lines < 1000) step = parser.AddLine(line), ++lines;
  EXPECT_EQ(step, Step::kTooLarge);
  // The count includes the line that was turned down, hence the allowance of one line above the
  // cap.
  EXPECT_LE(lines * line.size(), qftp::kReplyCap + line.size());
}

}  // namespace
