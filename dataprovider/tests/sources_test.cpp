// The sources that read other groups of the agent: filter expressions and the filter,
// rollup and join sources, each over scripted groups.
#include <cmath>

#include "dp_harness.h"
#include "gnxhost/filter_expression.h"
#include "gnxhost/filter_query_class.h"
#include "gnxhost/result_metric.h"
#include "gnxhost/utf8_string.h"
#include "qtest/trace_capture.h"

namespace dptest {
namespace {

using namespace gnxhost;

// A row of text attributes (and one number, COUNT) for expression cases.
class ExpressionRow {
 public:
  explicit ExpressionRow(std::vector<std::pair<const char*, const char*>> texts, int32_t count = 5) {
    row_ = std::make_unique<ResultInstance>("row", static_cast<int32_t>(texts.size() + 1));
    for (auto& [name, value] : texts) row_->addMetric(std::make_unique<ResultMetric>(metric(name, 1), value));
    row_->addMetric(std::make_unique<ResultMetric>(metric("COUNT", 0), count));
  }
  const ResultInstance& row() const { return *row_; }

 private:
  Metric* metric(const char* name, int32_t type) {
    metrics_.push_back(std::make_unique<Metric>());
    metrics_.back()->setPortavaName(name);
    metrics_.back()->setMetricName(name);
    metrics_.back()->setRawMetricType(type);
    return metrics_.back().get();
  }
  std::vector<std::unique_ptr<Metric>> metrics_;
  std::unique_ptr<ResultInstance> row_;
};

TEST(FilterExpressions, ParseAndEvaluate) {
  ExpressionRow row({{"STATE", "Running"}, {"A", "x"}, {"B", "b"}, {"C", "c"}, {"NAME", "it's"},
                     {"FIRST", "same"}, {"SECOND", "same"}, {"PATH", "a\\b"}});
  ExpressionRow lower({{"STATE", "running"}, {"A", "q"}, {"B", "y"}, {"C", "z"}});
  struct Case {
    const char* text;
    bool valid;
    bool on_row, on_lower;
    int32_t error;  // after evaluating on row: 38 for a missing or numeric attribute
  };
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
    int32_t error = 0;
    EXPECT_EQ(c.on_row, expression.evaluate(&row.row(), &error)) << c.text;
    EXPECT_EQ(c.error, error) << c.text;
    int32_t lower_error = 0;
    EXPECT_EQ(c.on_lower, expression.evaluate(&lower.row(), &lower_error)) << c.text;
  }
  EXPECT_EQ("OR\n  EQ\n    A\n    'x'\n  AND\n    EQ\n      B\n      'y'\n    EQ\n      C\n      'z'\n",
            FilterExpression("A EQ 'x' OR B EQ 'y' AND C EQ 'z'").dump());
  EXPECT_EQ("EQ\n  NAME\n  'it's'\n", FilterExpression("NAME EQ 'it\\'s'").dump());
}

TEST(FilterExpressions, LongChainsAreBounded) {
  std::string text = "A EQ 'x'";
  for (int i = 0; i < 999; ++i) text += " OR A EQ 'y'";
  EXPECT_TRUE(FilterExpression(text).isValid());
  text += " OR A EQ 'z'";
  EXPECT_FALSE(FilterExpression(text).isValid());
}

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
  ResultsManager* group(const char* name) {
    return dynamic_cast<ResultsManager*>(globalQueryClassList().getClientClass(name));
  }
  // The text or number of each row's attribute, in row order.
  static std::vector<std::string> Column(ResultsManager* q, const char* attribute) {
    std::vector<std::string> out;
    q->acquireResultsLock();
    for (ListCursor c = q->getResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
      auto* row = static_cast<ResultInstance*>(c.getCurrentElement());
      ResultMetric* value = row->getResultMetric(attribute);
      if (value == nullptr) out.push_back("<none>");
      else if (value->isString()) out.push_back(value->getStringValue());
      else out.push_back(std::to_string(value->getMetricValue()));
    }
    q->releaseResultsLock();
    return out;
  }
};

TEST_F(Sources, FilterCarriesTheMatchingRowsUnderItsOwnNames) {
  load(kSources);
  // The element without a filter text is refused.
  EXPECT_EQ(nullptr, group("NoText"));
  scripted("Services")->push({{{std::string("web"), std::string("Running"), 10}},
                              {{std::string("db"), std::string("Stopped"), 20}},
                              {{std::string("mail"), std::string("Running"), 30}}});
  ResultsManager* running = group("Running");
  ASSERT_NE(running, nullptr);
  EXPECT_FALSE(running->getUseThreadPool());
  running->collectData(nullptr);
  EXPECT_EQ((std::vector<std::string>{"web", "mail"}), Column(running, "Service_Name"));
  EXPECT_EQ((std::vector<std::string>{"10", "30"}), Column(running, "Process"));
  EXPECT_EQ(0, running->getPerfObjectStatus());
  // The filter reads the raw group, which the subnode manager keeps while a copy exists.
  std::unique_ptr<PtrVector> refs(static_cast<PtrVector*>(running->getQueryReferences()));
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
    q->collectData(nullptr);
    EXPECT_EQ(0, q->getResultInstanceCount()) << f.group;
    EXPECT_EQ(f.error, q->getPerfErrorCode()) << f.group;
    EXPECT_EQ(f.error != 0 ? 1 : 0, q->getPerfObjectStatus()) << f.group;
  }
}

}  // namespace
}  // namespace dptest
