// NEW and END rules of record sets: how rule texts are decoded and which lines they match.
#include "monitor_file_fixture.h"
#include "qtest/trace_capture.h"

namespace xdpudp::testing {
namespace {

using RecordSetRuleTest = MonitorFileTest;

// A rule reads as keyword, "(", offset, operator and text, separated by commas. The numbers
// expected are 1 for NEW and 2 for END, and 1, 2 and 3 for ==, != and regex.
TEST_F(RecordSetRuleTest, RuleTexts) {
  struct Case {
    const char* text;
    bool built;
    int type;
    int offset;
    int op;
    const char* compare;
  };
  // Everything after the second comma is compared, so "a,b" keeps its comma. Leading blanks, a
  // leading "(" and a lower-case keyword are accepted, and an offset that is no number becomes 0.
  // An empty text, an unknown operator or keyword, or a missing "(" or comma gives no rule.
  const Case cases[] = {
      {"new(0,==,BEGIN", true, 1, 0, 1, "BEGIN"},
      {"END(-1,==,</order>", true, 2, -1, 1, "</order>"},
      {"  NEW(0,==,a,b", true, 1, 0, 1, "a,b"},
      {"(END(0,==,DONE", true, 2, 0, 1, "DONE"},  // as the statement keeps it
      {"NEW(x,==,A", true, 1, 0, 1, "A"},
      {"END(5,!=,#", true, 2, 5, 2, "#"},
      {"NEW(0,regex,[0-9]+", true, 1, 0, 3, "[0-9]+"},
      {"NEW(3,!=,", false, 0, 0, 0, nullptr},
      {"NEW(0,=,X", false, 0, 0, 0, nullptr},
      {"NEW 0,==,X", false, 0, 0, 0, nullptr},
      {"BEGIN(0,==,X", false, 0, 0, 0, nullptr},
      {"NEW(0==X", false, 0, 0, 0, nullptr},
      {"NEW(0,==X", false, 0, 0, 0, nullptr},
      {"   ", false, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    RecordSetCompareRule* rule = QAVP_FormatRecordSetRule(table_, c.text);
    EXPECT_EQ(rule != nullptr, c.built) << c.text;
    // Rejected texts have a null compare string, which strlen below must not see.
    if (rule == nullptr) continue;
    EXPECT_EQ(rule->RuleType, c.type) << c.text;
    EXPECT_EQ(rule->RuleOffset, c.offset) << c.text;
    EXPECT_EQ(rule->RuleCompareOperator, c.op) << c.text;
    EXPECT_STREQ(rule->pCompareString, c.compare) << c.text;
    EXPECT_EQ(rule->RuleCompareStringSize, static_cast<int>(strlen(c.compare))) << c.text;
    EXPECT_EQ(rule->SavedRec, nullptr);
    EXPECT_EQ(rule->EndOfFile, 0);
    // These rules are never attached to source_, so the destructor would not release them.
    QAVP_FreeRecordSetRule(&rule);
  }
}

TEST_F(RecordSetRuleTest, FailuresNameTheRuleAndTheGroup) {
  qtest::TraceCapture trace;
  EXPECT_EQ(QAVP_FormatRecordSetRule(table_, "NEW(3,!=,"), nullptr);
  EXPECT_TRUE(trace.Has("does not contain a comparison string"));
  EXPECT_TRUE(trace.Has("RECORDSET rule error in attribute group [LOGLINES]"));
  // Without a text the rule can only come from a record tag; this table has no RecordSetInfo, so
  // there is none.
  EXPECT_EQ(QAVP_FormatRecordSetRule(table_, nullptr), nullptr);
  EXPECT_TRUE(trace.Has("No RECORDSET input rule was provided"));
}

TEST_F(RecordSetRuleTest, LinesAgainstRules) {
  struct Case {
    const char* rule;
    const char* line;
    int matches;
  };
  // In "aéé!x" offset 2 skips "aé", which is three bytes, and lands on "é!". At -1 a NEW text is
  // found anywhere in the line, but "<record" must not run on into a longer name, so "<records>"
  // fails; "<record>" is closed already and may be followed by anything. Offset 9 lies beyond
  // "short", where nothing can equal "#", so != holds.
  const Case cases[] = {
      {"NEW(0,==,START", "START of set", 1},
      {"NEW(0,==,START", " START", 0},
      {"NEW(2,==,é!", "aéé!x", 1},  // the offset counts characters, not bytes
      {"NEW(2,==,é!", "éé!!x", 0},
      {"NEW(-1,==,<record", "  <record id=1>", 1},
      {"NEW(-1,==,<record", "<record>", 1},
      {"NEW(-1,==,<record", "x <record", 1},
      {"NEW(-1,==,<record", "<records>", 0},
      {"NEW(-1,==,<record>", "<record>x", 1},
      {"END(-1,==,</order>", "</order>", 1},  // an END rule compares at the start
      {"END(-1,==,</order>", " </order>", 0},
      {"END(0,!=,#", "# comment", 0},
      {"END(0,!=,#", "data", 1},
      {"END(9,!=,#", "short", 1},
      {"NEW(0,regex,[0-9]{4}-", "2024-01-01 up", 1},
      {"NEW(0,regex,[0-9]{4}-", "at 2024-01-01", 0},  // found, but not at the offset
      {"NEW(3,regex,[0-9]{4}-", "at 2024-01-01", 1},
      {"NEW(-1,regex,x", "x", 0},  // an offset of -1 never matches an expression
      {"NEW(0,regex,(unclosed", "(unclosed", 0},
  };
  for (const Case& c : cases) {
    RecordSetCompareRule* rule = QAVP_FormatRecordSetRule(table_, c.rule);
    // Even the expression with the unclosed bracket gives a rule here; its error shows later, as a
    // line that does not match.
    ASSERT_NE(rule, nullptr) << c.rule;
    EXPECT_EQ(QAVP_RecordSetRuleMatches(rule, c.line), c.matches) << c.rule << " on " << c.line;
    QAVP_FreeRecordSetRule(&rule);
  }
}

TEST_F(RecordSetRuleTest, TagRulesAndNewlineExpressions) {
  RecordSetInfo* info = Info(100);
  // The tag "order" becomes "<order" without ">", so that a start tag with attributes matches too,
  // and the offset -1 lets it stand anywhere in the line.
  info->pXMLrecordTag = Text("order");
  RecordSetCompareRule* rule = QAVP_FormatRecordSetRule(table_, nullptr);
  ASSERT_NE(rule, nullptr);
  EXPECT_STREQ(rule->pCompareString, "<order");
  EXPECT_EQ(rule->RuleOffset, -1);
  EXPECT_EQ(QAVP_RecordSetRuleMatches(rule, "<order id=1>"), 1);
  EXPECT_EQ(QAVP_RecordSetRuleMatches(rule, "<orders>"), 0);
  QAVP_FreeRecordSetRule(&rule);

  EXPECT_EQ(source_->RecordSetNewlineChecking, 0);
  // In the rule text this is a backslash followed by "n", not a line end. Formatting such an
  // expression also changes the source, which is reached through table_, so the flag stays on
  // after the rule is freed.
  rule = QAVP_FormatRecordSetRule(table_, "NEW(0,regex,ab\\nc");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(source_->RecordSetNewlineChecking, 1);
  QAVP_FreeRecordSetRule(&rule);
}

}  // namespace
}  // namespace xdpudp::testing
