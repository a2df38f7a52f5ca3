// Reading metric elements: attributes, defaults, type keywords, booleans and formulas.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gnxhost_results/expression.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_runtime/xml_parser.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

// Reads the metric elements of a document.
class MetricCollector : public XMLConfigParser {
 public:
  void startElement(const char* name, const StringHashtable& attributes) override {
    // Other elements, such as an enclosing root, are ignored rather than treated as metrics.
    if (std::string(name) != "metric") return;
    metrics.push_back(std::make_unique<Metric>());
    initializeMetric(metrics.back().get(), attributes);
  }
  // Held by pointer, so a Metric keeps its address when the vector grows.
  std::vector<std::unique_ptr<Metric>> metrics;
};

// Wraps the attribute text in a one-element document and returns the metric read from it. The
// caller supplies the quotes, and any character special to XML must already be escaped.
std::unique_ptr<Metric> readMetric(const std::string& attributes) {
  std::string document = "<metric " + attributes + "/>";
  MetricCollector collector;
  SimpleXMLParser parser(&collector);
  EXPECT_TRUE(parser.parse(document.data())) << document;
  EXPECT_EQ(collector.metrics.size(), 1u);
  // A failed expectation above does not leave the function, so an empty list has to be handled
  // here. The metric is moved out because the collector is destroyed on return.
  return collector.metrics.empty() ? nullptr : std::move(collector.metrics[0]);
}

// Matching is exact and case-sensitive: "string_data" falls back to type 0, and visible="TRUE"
// leaves the metric hidden. Hidden is the default, as is a size of 4. A size is read up to its
// first non-digit, so "12kb" gives 12 and "abc" gives 0.
TEST(XMLConfigParser, MetricAttributesAndDefaults) {
  struct Case {
    const char* attributes;
    int32_t raw_type;
    bool key, hidden, counter;
    int32_t size;
  } cases[] = {
      {"name=\"N\" metricName=\"M\" type=\"NUMERIC_64BIT_DATA\"", 9, false, true, false, 4},
      {"name=\"N\" type=\"STRING_DATA\" key=\"true\" visible=\"true\" counter=\"true\" size=\"64\"", 1,
       true, false, true, 64},
      {"name=\"N\" type=\"string_data\" visible=\"TRUE\"", 0, false, true, false, 4},
      {"name=\"N\" type=\"RATE_DATA\" key=\"yes\" counter=\"1\" size=\"abc\"", 3, false, true, false, 0},
      {"name=\"N\" type=\"DELTA_DATA\" size=\"12kb\"", 2, false, true, false, 12},
      {"name=\"N\"", 0, false, true, false, 4},  // no type: the plain numeric type
  };
  for (const Case& c : cases) {
    auto m = readMetric(c.attributes);
    // Stops the test on null, since the checks below dereference the metric.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getRawMetricType(), c.raw_type) << c.attributes;
    EXPECT_EQ(m->getIsKey(), c.key) << c.attributes;
    EXPECT_EQ(m->getIsHidden(), c.hidden) << c.attributes;
    EXPECT_EQ(m->isCounter(), c.counter) << c.attributes;
    EXPECT_EQ(m->getSize(), c.size) << c.attributes;
    // None of the cases has operands or a formula, so the metric stays underived and its formula
    // pointer is null rather than an empty text.
    EXPECT_FALSE(m->isDerived());
    EXPECT_EQ(m->getFormula(), nullptr);
  }
}

TEST(XMLConfigParser, EveryTypeKeyword) {
  // The codes are not contiguous: no keyword here maps to 8. An empty keyword gives 0, the same as
  // NUMERIC_DATA.
  struct Case {
    const char* keyword;
    int32_t code;
  } cases[] = {{"STRING_DATA", 1},          {"DELTA_DATA", 2},           {"RATE_DATA", 3},
               {"PERCENT_DELTA_DATA", 4},   {"VALUE_CHANGED", 5},        {"PREVIOUS_STRING_DATA", 6},
               {"PREVIOUS_NUMERIC_DATA", 7}, {"NUMERIC_64BIT_DATA", 9},  {"DELTA_64BIT_DATA", 10},
               {"RATE_64BIT_DATA", 11},     {"PERCENT_DELTA_64BIT_DATA", 12}, {"NUMERIC_DATA", 0},
               {"", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(readMetric(std::string("name=\"n\" type=\"") + c.keyword + "\"")->getRawMetricType(), c.code)
        << c.keyword;
}

TEST(XMLConfigParser, NamesMapsOperandsScaleAndPrecision) {
  auto m = readMetric(
      "name=\"Shown\" metricName=\"Source\" map=\"0 1 1 10\" scale=\"2\" scaleTransparent=\"true\" "
      "precision=\"3\" arg1=\"a\" arg2=\"b\" op=\"+x\"");
  EXPECT_STREQ(m->getName(), "Shown");
  EXPECT_STREQ(m->getMetricName(), "Source");
  // The map text is a default followed by triples of operator, match and result. "0 1 1 10"
  // therefore has default 0 and turns 1 into 10.
  EXPECT_EQ(m->findMappedValue(1), 10);
  EXPECT_EQ(m->getScale(), 2);
  EXPECT_TRUE(m->isScaleTransparent());
  EXPECT_EQ(m->getPrecision(), 3);
  EXPECT_STREQ(m->getFirstOperand(), "a");
  EXPECT_STREQ(m->getSecondOperand(), "b");
  // Only the first character of op is kept, so "+x" means plus.
  EXPECT_EQ(m->getOperator(), '+');
  EXPECT_TRUE(m->isDerived());

  // Missing names are replaced by fixed fallback texts, so neither getter returns null.
  auto unnamed = readMetric("type=\"STRING_DATA\" scaleTransparent=\"yes\"");
  EXPECT_STREQ(unnamed->getName(), "Unknown Portava Name");
  EXPECT_STREQ(unnamed->getMetricName(), "Unknown Metric Name");
  EXPECT_FALSE(unnamed->isScaleTransparent());

  qtest::TraceCapture trace("ERROR");
  // Operands count only as a complete set; arg1 and op without arg2 leave the metric underived and
  // produce an error trace.
  auto half = readMetric("name=\"H\" arg1=\"a\" op=\"+\"");
  EXPECT_FALSE(half->isDerived());
  EXPECT_TRUE(trace.Has("Metric H has arg1 without arg2 or op")) << trace.Text();
}

TEST(XMLConfigParser, BooleanAttributesAreTrueOnlyForTrue) {
  StringHashtable attributes;
  struct Case {
    const char* value;
    bool result;
  } cases[] = {{"true", true}, {"TRUE", false}, {"yes", false}, {"1", false}, {"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    // Without this the flag of the previous case would remain, and the null case, which stands for
    // an absent attribute, would not test absence.
    attributes.removeAll();
    if (c.value) attributes.put("flag", const_cast<char*>(c.value));
    EXPECT_EQ(XMLConfigParser::getBooleanAttribute(attributes, "flag"), c.result)
        << (c.value ? c.value : "absent");
  }
}

// A formula that does not parse still leaves the metric derived, with an expression in place: its
// formula text becomes "-1" and the expression evaluates to the integer -1.
TEST(XMLConfigParser, FormulasParseOrBecomeTheConstantMinusOne) {
  struct Case {
    const char* formula;
    bool parses;
    // The caret stands under the last character the scanner read. For "a +" that is the third, so
    // two blanks precede it; "abc def" is read to its seventh character, which gives six.
    const char* pointer;  // the caret line traced for a formula that does not parse
  } cases[] = {
      {"a + b", true, nullptr},
      {"a +", false, "  ^"},
      {"f()", false, "  ^"},
      {"(a b", false, "   ^"},
      {"abc def", false, "      ^"},
  };
  for (const Case& c : cases) {
    qtest::TraceCapture trace("ERROR");
    auto m = readMetric(std::string("name=\"D\" formula=\"") + c.formula + "\"");
    ASSERT_NE(m->getExpression(), nullptr);
    EXPECT_TRUE(m->isDerived());
    if (c.parses) {
      EXPECT_STREQ(m->getFormula(), c.formula);
      continue;
    }
    EXPECT_STREQ(m->getFormula(), "-1");
    // The result type and value are filled in by calculate, so it has to run before they are read.
    m->getExpression()->calculate(m.get(), nullptr, nullptr);
    EXPECT_EQ(m->getExpression()->getResultType(), kValueInt32);
    EXPECT_EQ(m->getExpression()->getIntValue(), -1);
    std::string expected = std::string("Error parsing expression for metric D:");
    EXPECT_TRUE(trace.Has(expected)) << trace.Text();
    EXPECT_TRUE(trace.Has(std::string(c.formula))) << trace.Text();
    bool caret = false;
    // Only the tail of a line is compared, so text the trace puts in front does not matter. The
    // size test comes first because compare throws when its start position lies past the end of
    // the line.
    for (const std::string& line : trace.Lines())
      caret |= line.size() >= std::string(c.pointer).size() &&
               line.compare(line.size() - std::string(c.pointer).size(), std::string::npos, c.pointer) == 0;
    EXPECT_TRUE(caret) << c.formula << "\n" << trace.Text();
    EXPECT_TRUE(trace.Has("Due to the expression parsing error, this metric's value will be set to -1."));
  }
}

}  // namespace
}  // namespace gnxhost
