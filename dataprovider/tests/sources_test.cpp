// The sources that read other groups of the agent: filter expressions and the filter,
// rollup and join sources, each over scripted groups.
#include <atomic>
#include <cmath>

#include "dp_harness.h"
#include "gnxhost_results/filter_expression.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_sources/filter_query_class.h"
#include "gnxhost_sources/join_source.h"
#include "qtest/trace_capture.h"

namespace dptest {
namespace {

using namespace gnxhost;

// A row of text attributes (and one number, COUNT) for expression cases.
class ExpressionRow {
 public:
  // The row is sized one larger than the text list to hold COUNT, whose type 0 makes it the
  // numeric attribute the cases compare with a text constant.
  explicit ExpressionRow(std::vector<std::pair<const char*, const char*>> texts,
                         int32_t count = 5) {
    row_ = std::make_unique<ResultInstance>("row", static_cast<int32_t>(texts.size() + 1));
    for (auto& [name, value] : texts)
      row_->addMetric(std::make_unique<ResultMetric>(metric(name, 1), value));
    row_->addMetric(std::make_unique<ResultMetric>(metric("COUNT", 0), count));
  }
  const ResultInstance& row() const { return *row_; }

 private:
  // Each attribute gets the same text under both of its names. The returned pointer stays owned by
  // metrics_, and because the vector holds unique_ptrs, the Metric does not move when later
  // attributes are added.
  Metric* metric(const char* name, int32_t type) {
    metrics_.push_back(std::make_unique<Metric>());
    metrics_.back()->setPortavaName(name);
    metrics_.back()->setMetricName(name);
    metrics_.back()->setRawMetricType(type);
    return metrics_.back().get();
  }
  // Declared before row_, so it is destroyed after it: the row's values are built on raw pointers
  // to these definitions.
  std::vector<std::unique_ptr<Metric>> metrics_;
  std::unique_ptr<ResultInstance> row_;
};

// Parses each text once and evaluates it on two rows chosen so that a wrong grouping or a wrong
// unescaping changes at least one result, then checks the parsed tree itself through its dump.
TEST(FilterExpressions, ParseAndEvaluate) {
  ExpressionRow row({{"STATE", "Running"},
                     {"A", "x"},
                     {"B", "b"},
                     {"C", "c"},
                     {"NAME", "it's"},
                     {"FIRST", "same"},
                     {"SECOND", "same"},
                     {"PATH", "a\\b"}});
  // NAME, FIRST, SECOND and PATH are absent here, so the cases that use them must be false on this
  // row. That holds for NE too: a missing attribute does not count as unequal.
  ExpressionRow lower({{"STATE", "running"}, {"A", "q"}, {"B", "y"}, {"C", "z"}});
  struct Case {
    const char* text;
    bool valid;
    bool on_row, on_lower;
    int32_t error;  // after evaluating on row: 38 for a missing or numeric attribute
  };
  // The grouping shows in the third case: A = x AND (B = y OR C = z) is false on lower because A
  // is q, while grouping to the left, or letting AND bind tighter, would make it true through C =
  // z. In the second case, grouping to the left would fail on row, where C is c.
  const Case cases[] = {
      {"STATE EQ 'Running'", true, true, false, 0},
      // Equal precedence, grouped to the right: A = x OR (B = y AND C = z).
      {"A EQ 'x' OR B EQ 'y' AND C EQ 'z'", true, true, true, 0},
      {"A EQ 'x' AND B EQ 'y' OR C EQ 'z'", true, false, false, 0},
      {"NAME EQ 'it\\'s'", true, true, false, 0},
      {"NAME NE 'it\\'s'", true, false, false, 0},
      {"PATH EQ 'a\\\\b'", true, true, false, 0},
      {"FIRST EQ SECOND", true, true, false, 0},
      // Nothing needs to follow a constant or an operator.
      {"A EQ 'x'AND STATE EQ'Running'", true, true, false, 0},
      {"  STATE   NE   'Stopped'  ", true, true, true, 0},
      // A number is no text: no row passes, and the error is recorded.
      {"COUNT EQ '5'", true, false, false, 38},
      {"MISSING EQ 'x'", true, false, false, 38},
      // Invalid texts.
      {"A EQ", false, false, false, 0},
      {"A", false, false, false, 0},
      {"", false, false, false, 0},
      {"A EQ 'x' XOR B EQ 'y'", false, false, false, 0},
      {"A EQ 'x' AND", false, false, false, 0},
      {"A LT 'x'", false, false, false, 0},
      {"a eq 'x'", false, false, false, 0},
      // A constant that never closes or holds nothing is refused, not read past its end.
      {"A EQ 'x", false, false, false, 0},
      {"A EQ 'x\\'", false, false, false, 0},
      {"A EQ ''", false, false, false, 0},
  };
  for (const Case& c : cases) {
    FilterExpression expression(c.text);
    EXPECT_EQ(c.valid, expression.isValid()) << c.text;
    // Starts at 0, so the cases that expect 0 show that neither a plain mismatch nor an invalid
    // text sets an error during evaluation.
    int32_t error = 0;
    EXPECT_EQ(c.on_row, expression.evaluate(&row.row(), &error)) << c.text;
    EXPECT_EQ(c.error, error) << c.text;
    // Kept apart from the first error and not compared, since the second row lacks several of the
    // attributes.
    int32_t lower_error = 0;
    EXPECT_EQ(c.on_lower, expression.evaluate(&lower.row(), &lower_error)) << c.text;
  }
  // The dump prints an operator before its operands and indents two spaces for each level. The AND
  // stands under the OR here, which shows the grouping to the right directly.
  EXPECT_EQ(
      "OR\n  EQ\n    A\n    'x'\n  AND\n    EQ\n      B\n      'y'\n    EQ\n      C\n      'z'\n",
      FilterExpression("A EQ 'x' OR B EQ 'y' AND C EQ 'z'").dump());
  // The constant is stored without its escape: the backslash of the filter text is gone and the
  // apostrophe is part of the value.
  EXPECT_EQ("EQ\n  NAME\n  'it's'\n", FilterExpression("NAME EQ 'it\\'s'").dump());
}

// The first comparison and 999 more make 1000, the longest chain accepted. Operators group to the
// right, so a chain nests deeper with each term, and the bound on its length also bounds that
// depth.
TEST(FilterExpressions, LongChainsAreBounded) {
  std::string text = "A EQ 'x'";
  for (int i = 0; i < 999; ++i) text += " OR A EQ 'y'";
  EXPECT_TRUE(FilterExpression(text).isValid());
  // Comparison 1001 has the same form as the others, so only the length of the chain can make the
  // text invalid.
  text += " OR A EQ 'z'";
  EXPECT_FALSE(FilterExpression(text).isValid());
}

// In a filter's metric, name is the attribute of the new group and metric_name the attribute read
// from the raw group. The elements after Running each break one thing: BadFilter's text lacks its
// right operand, Orphan names an unknown raw group, Short asks for an attribute Services does not
// have, and NoText has no filter.
constexpr const char* kSources = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"/>
  <metadata>
    <ag name="Services" table="KXDSERV">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="SERVICE" type="1" size="16"/>
      <attr name="STATE" type="1" size="16"/><attr name="PID" type="0" size="4"/>
    </ag>
    <ag name="Running" table="KXDRUN">
      <attr name="TIMESTAMP" type="1" size="16"/><attr name="Service_Name" type="1" size="16"/>
      <attr name="Process" type="0" size="4"/>
    </ag>
    <ag name="BadFilter" table="KXDBADF"><attr name="TIMESTAMP" type="1" size="16"/></ag>
    <ag name="Orphan" table="KXDORPH"><attr name="TIMESTAMP" type="1" size="16"/></ag>
    <ag name="Short" table="KXDSHORT"><attr name="TIMESTAMP" type="1" size="16"/></ag>
  </metadata>
  <test_query name="Services">
    <metric name="SERVICE" type="STRING_DATA" key="true" visible="true" size="16"/>
    <metric name="STATE" type="STRING_DATA" visible="true" size="16"/>
    <metric name="PID" type="NUMERIC_DATA" visible="true"/>
  </test_query>
  <filter app="KXDAGENT" ag="Running" raw_attribute_group_name="Services" filter="STATE EQ 'Running'">
    <metric name="Service_Name" metric_name="SERVICE" type="STRING_DATA" key="true" size="16"/>
    <metric name="Process" metric_name="PID" type="NUMERIC_DATA"/>
  </filter>
  <filter app="KXDAGENT" ag="BadFilter" raw_attribute_group_name="Services" filter="STATE EQ">
    <metric name="Service_Name" metric_name="SERVICE" type="STRING_DATA" size="16"/>
  </filter>
  <filter app="KXDAGENT" ag="Orphan" raw_attribute_group_name="NoSuchGroup" filter="A EQ 'b'">
    <metric name="X" metric_name="SERVICE" type="STRING_DATA" size="16"/>
  </filter>
  <filter app="KXDAGENT" ag="Short" raw_attribute_group_name="Services" filter="STATE NE 'x'">
    <metric name="X" metric_name="NOT_THERE" type="STRING_DATA" size="16"/>
  </filter>
  <filter app="KXDAGENT" ag="NoText" raw_attribute_group_name="Services"/>
</agent>)";

class Sources : public DataProviderTest {
 protected:
  // Gives null for a name that has no query class, which is how the tests see that an element of
  // the definition was refused.
  ResultsManager* group(const char* name) {
    return dynamic_cast<ResultsManager*>(globalQueryClassList().getClientClass(name));
  }
  // The text or number of each row's attribute, in row order.
  static std::vector<std::string> Column(ResultsManager* q, const char* attribute) {
    std::vector<std::string> out;
    // Held for the whole walk, because the cursor and the row pointers refer to the group's
    // current results, which another collection replaces.
    q->acquireResultsLock();
    for (ListCursor c = q->getResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
      auto* row = static_cast<ResultInstance*>(c.getCurrentElement());
      ResultMetric* value = row->getResultMetric(attribute);
      if (value == nullptr)
        out.push_back("<none>");
      else if (value->isString())
        out.push_back(value->getStringValue());
      else
        out.push_back(std::to_string(value->getMetricValue()));
    }
    // The lock is released by hand, so a return added inside the loop would have to release it as
    // well.
    q->releaseResultsLock();
    return out;
  }
};

TEST_F(Sources, FilterCarriesTheMatchingRowsUnderItsOwnNames) {
  load(kSources);
  // The element without a filter text is refused.
  EXPECT_EQ(nullptr, group("NoText"));
  // The rows are only queued here. The test does not collect Services itself, so the filter's own
  // collection has to bring them in.
  scripted("Services")
      ->push({{{std::string("web"), std::string("Running"), 10}},
              {{std::string("db"), std::string("Stopped"), 20}},
              {{std::string("mail"), std::string("Running"), 30}}});
  ResultsManager* running = group("Running");
  ASSERT_NE(running, nullptr);
  EXPECT_FALSE(running->getUseThreadPool());
  running->collectData(nullptr);
  // Only the rows of web and mail have STATE Running. Their order in the raw group is kept, and
  // PID arrives as the number Process.
  EXPECT_EQ((std::vector<std::string>{"web", "mail"}), Column(running, "Service_Name"));
  EXPECT_EQ((std::vector<std::string>{"10", "30"}), Column(running, "Process"));
  EXPECT_EQ(0, running->getPerfObjectStatus());
  // The filter reads the raw group, which the subnode manager keeps while a copy exists.
  std::unique_ptr<PtrVector> refs(static_cast<PtrVector*>(running->getQueryReferences()));
  // The unique_ptr frees the vector of references that the call hands over.
  ASSERT_NE(refs, nullptr);
  EXPECT_EQ(group("Services"), refs->elementAt(0));

  struct Failure {
    const char* group;
    int32_t error;
  };
  // A bad text never yields rows; a missing raw group is looked for again each time;
  // rows short of an attribute are left out.
  for (const Failure& f : {Failure{"BadFilter", 38}, Failure{"Orphan", 2}, Failure{"Short", 0}}) {
    ResultsManager* q = group(f.group);
    ASSERT_NE(q, nullptr) << f.group;
    // Short's text, STATE NE 'x', passes all three Services rows, yet none is carried because
    // NOT_THERE cannot be filled. That counts as a successful collection with no rows, unlike the
    // other two.
    q->collectData(nullptr);
    EXPECT_EQ(0, q->getResultInstanceCount()) << f.group;
    EXPECT_EQ(f.error, q->getPerfErrorCode()) << f.group;
    // The object status is 1 for the two failures and 0 for Short, whose error code is 0.
    EXPECT_EQ(f.error != 0 ? 1 : 0, q->getPerfObjectStatus()) << f.group;
  }
}

}  // namespace
}  // namespace dptest

namespace dptest {
namespace {

using namespace gnxhost;

// Stats asks for all five statistics. NoAverage asks for a deviation without an average and for
// Median, which is not a known statistic. WideStats reads a 64-bit attribute. Lost and NoAttr fail
// only when they collect, while Incomplete has no rollupAttr and is refused on loading.
constexpr const char* kRollups = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"/>
  <metadata>
    <ag name="Stats" table="KXDSTAT"><attr name="TIMESTAMP" type="1" size="16"/></ag>
  </metadata>
  <test_query name="Values">
    <metric name="NAME" type="STRING_DATA" key="true" size="8"/>
    <metric name="V" type="NUMERIC_DATA"/>
  </test_query>
  <test_query name="Wide">
    <metric name="NAME" type="STRING_DATA" key="true" size="8"/>
    <metric name="W" type="NUMERIC_64BIT_DATA"/>
  </test_query>
  <rollup app="KXDAGENT" ag="Stats" rollupAg="Values" rollupAttr="V">
    <metric name="Standard_Deviation" type="NUMERIC_DATA"/>
    <metric name="Minimum" type="NUMERIC_DATA"/><metric name="Maximum" type="NUMERIC_DATA"/>
    <metric name="Total" type="NUMERIC_DATA"/><metric name="Average" type="NUMERIC_DATA"/>
  </rollup>
  <rollup app="KXDAGENT" ag="NoAverage" rollupAg="Values" rollupAttr="V">
    <metric name="Standard_Deviation" type="NUMERIC_DATA"/><metric name="Median" type="NUMERIC_DATA"/>
  </rollup>
  <rollup app="KXDAGENT" ag="WideStats" rollupAg="Wide" rollupAttr="W">
    <metric name="Minimum" type="NUMERIC_DATA"/><metric name="Total" type="NUMERIC_DATA"/>
  </rollup>
  <rollup app="KXDAGENT" ag="Lost" rollupAg="NoSuchGroup" rollupAttr="V"><metric name="Total" type="NUMERIC_DATA"/></rollup>
  <rollup app="KXDAGENT" ag="NoAttr" rollupAg="Values" rollupAttr="MISSING"><metric name="Total" type="NUMERIC_DATA"/></rollup>
  <rollup app="KXDAGENT" ag="Incomplete" rollupAg="Values"><metric name="Total" type="NUMERIC_DATA"/></rollup>
</agent>)";

// Feeds one set of values after another through the same source and rollups, so each case also
// shows that nothing is left over from the case before. The 64-bit source and the failing rollups
// follow.
TEST_F(Sources, RollupSummarisesTheSourceAttribute) {
  load(kRollups);
  EXPECT_EQ(nullptr, group("Incomplete"));
  struct Case {
    std::vector<int32_t> values;
    // Minimum, Maximum, Total, Average, Standard_Deviation.
    std::vector<std::string> stats;
  };
  // The deviation divides by the count less one: for 2, 4, 9 the mean is 5, the squares add up to
  // 26, and 26 / 2 = 13. It uses the exact mean: 1 and 2 give 0.707, stored as 0, where the
  // truncated mean 1 would give 1. A single value gives 0. In the fourth case Total is held at the
  // 32-bit maximum while Average still comes from the full sum, 4000000000 / 2.
  const Case cases[] = {
      {{2, 4, 9}, {"2", "9", "15", "5", "3"}},  // the deviation is the root of 13, truncated
      {{7}, {"7", "7", "7", "7", "0"}},
      {{1, 2}, {"1", "2", "3", "1", "0"}},  // 1.5 and 0.707 truncated
      {{2000000000, 2000000000}, {"2000000000", "2000000000", "2147483647", "2000000000", "0"}},
      {{-5, 5}, {"-5", "5", "0", "0", "7"}},
  };
  ResultsManager* stats = group("Stats");
  ResultsManager* no_average = group("NoAverage");
  for (const Case& c : cases) {
    std::vector<ScriptedRow> rows;
    // Each value gets its own key, a, b and so on, so two equal values such as 2000000000 remain
    // two rows.
    for (size_t i = 0; i < c.values.size(); ++i)
      rows.push_back({{std::string(1, char('a' + i)), c.values[i]}});
    // The clock does not move between cases, so the source is collected directly before the
    // rollups read it, rather than waiting for its earlier rows to expire.
    scripted("Values")->push(rows);
    scripted("Values")->collectData(nullptr);
    // Made anew for each case, so the overflow message of one case cannot be found in the next.
    qtest::TraceCapture trace("ERROR");
    stats->collectData(nullptr);
    std::vector<std::string> got;
    // The order of the names must match the order of the stats in the table. A rollup gives a
    // single row, hence at(0), which throws if there is none.
    for (const char* name : {"Minimum", "Maximum", "Total", "Average", "Standard_Deviation"})
      got.push_back(Column(stats, name).at(0));
    EXPECT_EQ(c.stats, got) << c.stats[2];
    // Checks both ways: the message must appear in the overflow case and must be absent from the
    // others. It quotes the sum before it was limited.
    EXPECT_EQ(c.stats[2] == "2147483647",
              trace.Has("Metric Total value 4000000000 exceeds maximum for an integer"));
    // The deviation does not depend on an Average attribute; an unknown statistic leaves
    // the row one value short.
    no_average->collectData(nullptr);
    EXPECT_EQ(c.stats[4], Column(no_average, "Standard_Deviation").at(0));
    EXPECT_EQ("<none>", Column(no_average, "Median").at(0));
    EXPECT_EQ(0, stats->getPerfErrorCode());
  }
  // An unsigned 64-bit value counts with its whole magnitude.
  scripted("Wide")->push(
      {{{std::string("a"), uint64_t{1} << 63}}, {{std::string("b"), uint64_t{5}}}});
  // Read as signed, 2 to the power 63 would be negative and become the minimum. Read as unsigned,
  // the minimum is 5, and the total is far above the 32-bit maximum and is limited to it.
  group("WideStats")->collectData(nullptr);
  EXPECT_EQ("5", Column(group("WideStats"), "Minimum").at(0));
  EXPECT_EQ("2147483647", Column(group("WideStats"), "Total").at(0));

  struct Failure {
    const char* group;
    int32_t error, status;
  };
  // Error code and object status are separate: a missing source group gives 21 with status 1, but
  // a missing attribute in a group that exists gives 22 with status 0.
  for (const Failure& f : {Failure{"Lost", 21, 1}, Failure{"NoAttr", 22, 0}}) {
    ResultsManager* q = group(f.group);
    q->collectData(nullptr);
    EXPECT_EQ(0, q->getResultInstanceCount()) << f.group;
    EXPECT_EQ(f.error, q->getPerfErrorCode()) << f.group;
    EXPECT_EQ(f.status, q->getPerfObjectStatus()) << f.group;
  }
}

// A side is matched by its classNAttr or, as a singleton, needs none. NoAttribute gives side 1
// neither and is refused. Counters declares no attribute called Name: with instance_name set,
// joins reach its instance names under that word. Events and EventHosts are the pure event pair.
constexpr const char* kJoins = R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"/>
  <metadata>
    <ag name="Events" table="KXDEVT" pure="true"><attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="NAME" type="1" size="16"/><attr name="HOST" type="1" size="16"/></ag>
    <ag name="EventHosts" table="KXDEVH" pure="true"><attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="NAME" type="1" size="16"/><attr name="OS" type="1" size="16"/></ag>
  </metadata>
  <test_query name="Left">
    <metric name="NAME" type="STRING_DATA" key="true" size="8"/>
    <metric name="HOST" type="STRING_DATA" size="8"/>
    <metric name="V" type="NUMERIC_DATA"/>
  </test_query>
  <test_query name="Right">
    <metric name="HOSTNAME" type="STRING_DATA" key="true" size="8"/>
    <metric name="OS" type="STRING_DATA" size="8"/>
  </test_query>
  <test_query name="Empty">
    <metric name="HOSTNAME" type="STRING_DATA" key="true" size="8"/>
    <metric name="OS" type="STRING_DATA" size="8"/>
  </test_query>
  <test_query name="Counters" object_type="1" instance_name="true">
    <metric name="INSTANCE" type="STRING_DATA" key="true" size="8"/>
    <metric name="LOAD" type="NUMERIC_DATA"/>
  </test_query>
  <test_query name="Events">
    <metric name="NAME" type="STRING_DATA" key="true" size="16"/>
    <metric name="HOST" type="STRING_DATA" size="16"/>
  </test_query>
  <join app="KXDAGENT" ag="ByHost" class1="Left" class1Attr="HOST" class2="Right" class2Attr="HOSTNAME">
    <metric name="NAME" ag="Left" metricName="NAME" type="STRING_DATA" size="8"/>
    <metric name="OS" ag="Right" metricName="OS" type="STRING_DATA" size="8"/>
  </join>
  <join app="KXDAGENT" ag="OneRight" class1="Left" class1Attr="HOST" class2="Right" class2Singleton="true">
    <metric name="NAME" ag="Left" metricName="NAME" type="STRING_DATA" size="8"/>
    <metric name="OS" ag="Right" metricName="OS" type="STRING_DATA" size="8"/>
  </join>
  <join app="KXDAGENT" ag="OneLeft" class1="Left" class1Singleton="true" class2="Right" class2Attr="HOSTNAME">
    <metric name="NAME" ag="Left" metricName="NAME" type="STRING_DATA" size="8"/>
    <metric name="OS" ag="Right" metricName="OS" type="STRING_DATA" size="8"/>
  </join>
  <join app="KXDAGENT" ag="Both" class1="Left" class2="Right" singleton="true">
    <metric name="NAME" ag="Left" metricName="NAME" type="STRING_DATA" size="8"/>
    <metric name="OS" ag="Right" metricName="OS" type="STRING_DATA" size="8"/>
  </join>
  <join app="KXDAGENT" ag="ByName" class1="Counters" class1Attr="Name" class2="Left" class2Attr="HOST">
    <metric name="LOAD" ag="Counters" metricName="LOAD" type="NUMERIC_DATA"/>
    <metric name="NAME" ag="Left" metricName="NAME" type="STRING_DATA" size="8"/>
  </join>
  <join app="KXDAGENT" ag="ByNumber" class1="Counters" class1Attr="Name" class2="Left" class2Attr="V">
    <metric name="NAME" ag="Left" metricName="NAME" type="STRING_DATA" size="8"/>
  </join>
  <join app="KXDAGENT" ag="Everything" class1="Counters" class1Attr="Name" class2="Right" class2Attr="HOSTNAME"/>
  <join app="KXDAGENT" ag="Missing" class1="Left" class1Attr="HOST" class2="NoSuchGroup" class2Attr="X">
    <metric name="NAME" ag="Left" metricName="NAME" type="STRING_DATA" size="8"/>
  </join>
  <join app="KXDAGENT" ag="ToEmpty" class1="Left" class1Attr="HOST" class2="Empty" class2Attr="HOSTNAME">
    <metric name="OS" ag="Empty" metricName="OS" type="STRING_DATA" size="8"/>
  </join>
  <join app="KXDAGENT" ag="Self" class1="Left" class1Attr="HOST" class2="Left" class2Attr="HOST">
    <metric name="NAME" ag="Left" metricName="NAME" type="STRING_DATA" size="8"/>
  </join>
  <join app="KXDAGENT" ag="EventHosts" class1="Events" class1Attr="HOST" class2="Right" class2Attr="HOSTNAME" pure="true">
    <metric name="NAME" ag="Events" metricName="NAME" type="STRING_DATA" size="16" visible="true"/>
    <metric name="OS" ag="Right" metricName="OS" type="STRING_DATA" size="16" visible="true"/>
  </join>
  <join app="KXDAGENT" ag="NoAttribute" class1="Left" class2="Right" class2Attr="HOSTNAME"/>
</agent>)";

// Collects every kind of join over one set of rows, so the expected values of the cases differ
// only through the join definitions.
TEST_F(Sources, JoinPairsTheRowsOfItsSides) {
  load(kJoins);
  EXPECT_EQ(nullptr, group("NoAttribute"));
  // h9 has no partner in Right, so c drops out of a keyed join but stays when the other side is a
  // singleton.
  scripted("Left")->push({{{std::string("a"), std::string("h1"), 1}},
                          {{std::string("b"), std::string("h2"), 2}},
                          {{std::string("c"), std::string("h9"), 3}}});
  // h2 occurs twice to show which match wins, and h3 has no partner in Left.
  scripted("Right")->push({{{std::string("h1"), std::string("linux")}},
                           {{std::string("h2"), std::string("aix")}},
                           {{std::string("h2"), std::string("dup")}},
                           {{std::string("h3"), std::string("hpux")}}});
  // The instance named 3 looks like the V of row c. ByNumber must still give no row, since
  // instance names are compared with text only.
  scripted("Counters")
      ->push({{{std::string("h2"), 20}}, {{std::string("h7"), 70}}, {{std::string("3"), 30}}});
  struct Case {
    const char* join;
    const char* attribute;
    std::vector<std::string> values;
  };
  // Row counts follow the side that is walked: OneRight gives three rows, one for each row of
  // Left, and OneLeft gives four, one for each of Right. Both also gives four, with the first row
  // of Right in each.
  const Case cases[] = {
      // Inner join on the key; a side-1 row takes the first matching side-2 row only.
      {"ByHost", "NAME", {"a", "b"}},
      {"ByHost", "OS", {"linux", "aix"}},
      // A singleton side's first row goes with every row of the other side.
      {"OneRight", "NAME", {"a", "b", "c"}},
      {"OneRight", "OS", {"linux", "linux", "linux"}},
      {"OneLeft", "NAME", {"a", "a", "a", "a"}},
      {"OneLeft", "OS", {"linux", "aix", "dup", "hpux"}},
      {"Both", "OS", {"linux", "linux", "linux", "linux"}},
      // A counter group joined on "Name" matches its instance names against the text.
      {"ByName", "LOAD", {"20"}},
      {"ByName", "NAME", {"b"}},
      // ... and never against a number.
      {"ByNumber", "NAME", {}},
  };
  for (const Case& c : cases) {
    ResultsManager* q = group(c.join);
    ASSERT_NE(q, nullptr) << c.join;
    q->collectData(nullptr);
    EXPECT_EQ(c.values, Column(q, c.attribute)) << c.join << "." << c.attribute;
    EXPECT_EQ(0, q->getPerfErrorCode()) << c.join;
  }
  // A join without attributes takes the counter group's instance name as "Name", then
  // every attribute of both sides.
  ResultsManager* everything = group("Everything");
  // Of the instances h2, h7 and 3, only h2 has a partner in Right, and the first of its two rows
  // supplies the OS, so one row comes out.
  everything->collectData(nullptr);
  std::vector<std::string> names;
  // The loop has no step of its own because getNextElement moves the iterator on.
  for (PtrVectorIterator m = everything->getMetricDefinitions(); m.hasMoreElements();)
    names.push_back(static_cast<Metric*>(m.getNextElement())->getName());
  EXPECT_EQ((std::vector<std::string>{"Name", "INSTANCE", "LOAD", "HOSTNAME", "OS"}), names);
  EXPECT_EQ((std::vector<std::string>{"h2"}), Column(everything, "Name"));
  EXPECT_EQ((std::vector<std::string>{"20"}), Column(everything, "LOAD"));
  EXPECT_EQ((std::vector<std::string>{"aix"}), Column(everything, "OS"));
}

// Covers a side that does not exist, which fails on every collection, and a side that exists but
// is empty, which recovers once it has rows.
TEST_F(Sources, JoinFailuresAndRecovery) {
  load(kJoins);
  scripted("Left")->push({{{std::string("a"), std::string("h1"), 1}}});
  ResultsManager* missing = group("Missing");
  // The second pass shows that the failure is reported again in full and not only the first time.
  for (int i = 0; i < 2; ++i) {
    missing->collectData(nullptr);
    EXPECT_EQ(14, missing->getPerfErrorCode());
    EXPECT_EQ(1, missing->getPerfObjectStatus());
  }
  // An empty side 2 gives no rows until it has some.
  ResultsManager* to_empty = group("ToEmpty");
  // No rows have been pushed for Empty yet, so the join finds the group but nothing to pair with.
  to_empty->collectData(nullptr);
  EXPECT_EQ(20, to_empty->getPerfErrorCode());
  EXPECT_EQ(0, to_empty->getResultInstanceCount());
  scripted("Empty")->push({{{std::string("h1"), std::string("sun")}}});
  // Lets the empty result held by the side expire. Without this the join could go on using it and
  // miss the row just pushed.
  clock.advance(60);
  to_empty->collectData(nullptr);
  EXPECT_EQ(0, to_empty->getPerfErrorCode());
  EXPECT_EQ((std::vector<std::string>{"sun"}), Column(to_empty, "OS"));
  // The join reads both sides: they are its referees.
  std::unique_ptr<PtrVector> refs(static_cast<PtrVector*>(to_empty->getQueryReferences()));
  ASSERT_NE(refs, nullptr);
  // The two are Left and Empty. A side missing from the list would not be known as in use by this
  // join.
  EXPECT_EQ(2, refs->size());
}

// A clock a whole cache lifetime later at every reading: each look at the group finds its
// rows expired, so the second side of a join with itself collects again.
class TickingClock : public Clock {
 public:
  // Adds first and returns the sum, so no two readings are equal, even when they come from
  // different threads.
  DpTime now() const override { return {seconds_ += 60, 0}; }

 private:
  // Mutable because now() is const but must advance the time, and atomic so that simultaneous
  // readings each get their own step.
  mutable std::atomic<int64_t> seconds_{1781618709};
};

TEST_F(Sources, JoinOfAGroupWithItselfReadsEachSideOnce) {
  load(kJoins);
  TickingClock ticking;
  ScriptedQueryClass* left = scripted("Left");
  // Only Left gets this clock, so only its rows expire at each look; the join itself is left as it
  // was.
  left->setClock(&ticking);
  // Side 1 gets the first collection's rows; side 2, collecting again, the second's.
  left->push({{{std::string("a"), std::string("h1"), 1}},
              {{std::string("b"), std::string("h2"), 2}},
              {{std::string("c"), std::string("h9"), 3}}});
  // By HOST, side 1's a (h1) meets y and b (h2) meets x, while c (h9) meets nobody. The joined
  // names are therefore a and b; they would be x and y if side 1 were read from the second
  // collection.
  left->push(
      {{{std::string("x"), std::string("h2"), 4}}, {{std::string("y"), std::string("h1"), 5}}});
  ResultsManager* self = group("Self");
  ASSERT_NE(self, nullptr);
  self->collectData(nullptr);
  EXPECT_EQ(2, left->collections()) << "each side collected the group";
  // Side 1's rows survive side 2's collection, which replaced the group's rows.
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Column(self, "NAME"));
  EXPECT_EQ(0, self->getPerfErrorCode());
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), Column(left, "NAME"));
  // A second pass of the join reads the group afresh.
  self->collectData(nullptr);
  // Two more collections, one for each side. Nothing further was pushed and the last rows come
  // again, so both sides now hold x and y and each row meets itself.
  EXPECT_EQ(4, left->collections());
  EXPECT_EQ((std::vector<std::string>{"x", "y"}), Column(self, "NAME"));
  // The ticking clock is local to this test while the group lives on into the fixture's teardown,
  // so the fixture's clock has to be put back before returning.
  left->setClock(&clock);
}

// The request is made for the join, not for Events: a row sent by side 1 has to travel through the
// join to reach it.
TEST_F(Sources, PureEventsOfASideBecomeJoinedEvents) {
  load(kJoins);
  scripted("Right")->push(
      {{{std::string("h1"), std::string("linux")}}, {{std::string("h2"), std::string("aix")}}});
  ScriptedQueryClass* events = scripted("Events");
  ASSERT_TRUE(events->isPureEventBased());
  events->setNeighbours(&HostNeighbours::instance());
  uint32_t id = start("EventHosts", IntfEvent);
  // Sampling starts on its own time, so the event is held back until the request has a handle to
  // receive it.
  ASSERT_TRUE(waitUntil([&] { return recorder().handle(id) != 0; }));
  // HOST is h2, whose own row in Right says aix. The expected OS is linux because an event takes
  // side 2's first row without comparing keys.
  events->sendEventData(events->makeRow({{std::string("disk full"), std::string("h2")}}));
  // The sender's row is paired with side 2's first row and sent as the join's event.
  ASSERT_TRUE(waitUntil([&] { return !recorder().rowsOf(id).empty(); }));
  std::vector<uint8_t> row = recorder().rowsOf(id).at(0).bytes;
  // NAME starts at byte 48 and is 16 bytes wide, which puts OS at 64. Only the 9 and 5 characters
  // of the values are compared, leaving out the rest of each field.
  EXPECT_EQ("disk full", std::string(reinterpret_cast<const char*>(row.data()) + 48, 9));
  EXPECT_EQ("linux", std::string(reinterpret_cast<const char*>(row.data()) + 64, 5));
  // The join keeps the event in its own cache as well as sending it.
  EXPECT_EQ(1, group("EventHosts")->getPureEventCacheCount());
}

}  // namespace
}  // namespace dptest
