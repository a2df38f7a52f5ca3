// The double's control language.
#include "control.h"

#include <gtest/gtest.h>

#include <string>

namespace monitor {
namespace {

TEST(MonitorControl, StartsAndReports) {
  // One command object serves all the parses below, so the later checks also show that nothing of
  // an earlier command stays behind in it.
  ControlCommand c;
  std::string error;
  ASSERT_TRUE(ParseCommand(
      "start HOSTA:KX1 Proc_Crit1 KX1 XPROCS 30000 \"ALL; LIMIT(5)\" CPUUSE:GE:85 \"NAME:EQ:a b\"",
      &c, &error))
      << error;
  EXPECT_EQ(ControlCommand::kStart, c.kind);
  EXPECT_EQ("HOSTA:KX1", c.node);
  // The node name is used twice: to find the agent and as the node list inside the request.
  EXPECT_EQ("HOSTA:KX1", c.start.nodes);
  EXPECT_EQ("Proc_Crit1", c.start.situation);
  EXPECT_EQ("KX1", c.start.application);
  EXPECT_EQ("XPROCS", c.start.table);
  EXPECT_EQ(kSampleInterval, c.start.sample_type);
  EXPECT_EQ(30000u, c.start.interval_ms);
  ASSERT_TRUE(c.start.instructions);
  EXPECT_EQ("ALL; LIMIT(5)", *c.start.instructions);
  ASSERT_EQ(2u, c.start.thresholds.size());
  // Operators become numbers: GE is 3, EQ is 1 and, further down, LT is 5. Quoting the whole word
  // lets the second value contain a blank.
  EXPECT_EQ((Threshold{3, "CPUUSE", "85"}), c.start.thresholds[0]);
  EXPECT_EQ((Threshold{1, "NAME", "a b"}), c.start.thresholds[1]);

  ASSERT_TRUE(ParseCommand("report N KX1 UNIXDISK -", &c, &error)) << error;
  EXPECT_EQ(ControlCommand::kReport, c.kind);
  // "report" takes no interval, and its sample type is what sets it apart from a start.
  EXPECT_EQ(kSampleDemand, c.start.sample_type);
  EXPECT_FALSE(c.start.instructions);
  EXPECT_TRUE(c.start.thresholds.empty());

  // Escapes in a quoted word: a quote, a backslash and bytes by their hex digits; "\x"
  // without two hex digits after it stays the letter.
  ASSERT_TRUE(
      ParseCommand("report N KX1 UNIXDISK - \"C:EQ:a\\x0a\\x09b\\\\\\\"\\xzz\\x4\"", &c, &error))
      << error;
  ASSERT_EQ(1u, c.start.thresholds.size());
  // After C++ has read the literal, \x0a and \x09 give newline and tab, and the doubled backslash
  // and the escaped quote give one character each. In \xzz and \x4 only the backslash is dropped,
  // which leaves "xzzx4".
  EXPECT_EQ("a\n\tb\\\"xzzx4", c.start.thresholds[0].value);

  ASSERT_TRUE(ParseCommand("start0 N S A T 0 \"\" V:LT:a:b", &c, &error)) << error;
  EXPECT_EQ(ControlCommand::kStartClassic, c.kind);
  // Empty quotes give instructions that are present but empty, whereas "-" gives none.
  ASSERT_TRUE(c.start.instructions);
  EXPECT_EQ("", *c.start.instructions);
  EXPECT_EQ((Threshold{5, "V", "a:b"}), c.start.thresholds[0]);  // split on the first two
}

TEST(MonitorControl, OtherCommandsAndErrors) {
  // The refusals include a number above the 32-bit maximum of 4294967295, a table name of 12
  // characters, an unknown operator, a threshold without a value or without a column, and a quote
  // left open. A blank line and a note are accepted and give kNone.
  struct Case {
    const char* line;
    bool ok;
    ControlCommand::Kind kind;
  } cases[] = {
      {"stop 1004", true, ControlCommand::kStop},
      {"compare HOSTA:KX1", true, ControlCommand::kCompare},
      {"quit", true, ControlCommand::kQuit},
      {"   ", true, ControlCommand::kNone},
      {"# a note", true, ControlCommand::kNone},
      {"stop", false, ControlCommand::kNone},
      {"stop x1", false, ControlCommand::kNone},
      {"stop 99999999999", false, ControlCommand::kNone},
      {"start N S A T 10", false, ControlCommand::kNone},
      {"start N S A T ten -", false, ControlCommand::kNone},
      {"start N S A T 10 - C:XX:1", false, ControlCommand::kNone},
      {"start N S A T 10 - C:GE", false, ControlCommand::kNone},
      {"start N S A T 10 - :GE:1", false, ControlCommand::kNone},
      {"start N S A TABLENAME_12 10 -", false, ControlCommand::kNone},
      {"start N S A T 10 \"open", false, ControlCommand::kNone},
      {"launch N", false, ControlCommand::kNone},
  };
  for (const Case& c : cases) {
    ControlCommand command;
    std::string error;
    EXPECT_EQ(c.ok, ParseCommand(c.line, &command, &error)) << c.line;
    // kind counts only for accepted lines; a refused one must leave a message instead.
    if (c.ok)
      EXPECT_EQ(c.kind, command.kind) << c.line;
    else
      EXPECT_FALSE(error.empty()) << c.line;
  }
  ControlCommand command;
  std::string error;
  ASSERT_TRUE(ParseCommand("stop 1004", &command, &error));
  // The table compares only kinds, so the parsed id is checked separately.
  EXPECT_EQ(1004u, command.proxy_id);
}

TEST(MonitorControl, Deploy) {
  ControlCommand c;
  std::string error;
  ASSERT_TRUE(ParseCommand("deploy DEPNODE /tmp/f \"bundles/a b.tar\" 4", &c, &error)) << error;
  EXPECT_EQ(ControlCommand::kDeploy, c.kind);
  EXPECT_EQ("DEPNODE", c.node);
  EXPECT_EQ("/tmp/f", c.file);
  // The quotes are removed and the blank inside them is kept as part of the destination.
  EXPECT_EQ("bundles/a b.tar", c.destination);
  EXPECT_EQ(4u, c.chunks_per_call);
  ASSERT_TRUE(ParseCommand("deploy DEPNODE /tmp/f x", &c, &error)) << error;
  // Leaving out the last word gives 16 chunks per call.
  EXPECT_EQ(16u, c.chunks_per_call);
  // Covers a missing destination, counts just outside the accepted range at 0 and 2001, and a
  // count that isn't a number.
  for (const char* bad : {"deploy DEPNODE /tmp/f", "deploy DEPNODE /tmp/f x 0",
                          "deploy DEPNODE /tmp/f x 2001", "deploy DEPNODE /tmp/f x y"})
    EXPECT_FALSE(ParseCommand(bad, &c, &error)) << bad;
  // A destination of 255 characters is refused by the parser, before any transfer is encoded.
  EXPECT_FALSE(ParseCommand("deploy DEPNODE /tmp/f " + std::string(255, 'p'), &c, &error));
}

}  // namespace
}  // namespace monitor
