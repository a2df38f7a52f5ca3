// The shared readers of the agent-definition element parsers.
#include <algorithm>
#include <cstring>
#include <string>

#include "gnxhost_results/expression.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/xml_parser.h"
#include "numbers.h"

namespace gnxhost {

namespace {

struct TypeKeyword {
  const char* keyword;
  int32_t code;
};
constexpr TypeKeyword kTypeKeywords[] = {
    {"STRING_DATA", STRING_DATA},
    {"DELTA_DATA", DELTA_DATA},
    {"RATE_DATA", RATE_DATA},
    {"PERCENT_DELTA_DATA", PERCENT_DELTA_DATA},
    {"VALUE_CHANGED", VALUE_CHANGED},
    {"PREVIOUS_STRING_DATA", PREVIOUS_STRING_DATA},
    {"PREVIOUS_NUMERIC_DATA", PREVIOUS_NUMERIC_DATA},
    {"NUMERIC_64BIT_DATA", NUMERIC_64BIT_DATA},
    {"DELTA_64BIT_DATA", DELTA_64BIT_DATA},
    {"RATE_64BIT_DATA", RATE_64BIT_DATA},
    {"PERCENT_DELTA_64BIT_DATA", PERCENT_DELTA_64BIT_DATA},
};

int32_t typeCode(const char* keyword) {
  for (const TypeKeyword& k : kTypeKeywords)
    if (std::strcmp(k.keyword, keyword) == 0) return k.code;
  return NUMERIC_DATA;
}

const char* attribute(const StringHashtable& attributes, const char* name) {
  return static_cast<const char*>(attributes.get(name));
}

// Parses the formula into the metric; a formula that does not parse becomes the
// constant -1.
void readFormula(Metric* metric, const char* formula) {
  GNX_TRACE_FUNCTION();
  ExpressionParse parse = parseExpression(formula, GNX_TRACE_ON(trace::kDetail));
  if (parse.root) {
    metric->setExpression(std::move(parse.root));
    metric->setFormula(formula);
    return;
  }
  if (GNX_TRACE_ON(trace::kError)) {
    std::string pointer(static_cast<size_t>(std::max(parse.characters_read - 1, 0)), ' ');
    pointer += '^';
    GNX_TRACE_ALWAYS("Error parsing expression for metric %s:\n%s\n%s", metric->getName(), formula,
                     pointer.c_str());
    GNX_TRACE_ALWAYS("Due to the expression parsing error, this metric's value will be set to -1.");
  }
  metric->setExpression(makeConstantExpression(-1));
  metric->setFormula("-1");
}

}  // namespace

bool XMLConfigParser::getBooleanAttribute(const StringHashtable& attributes, const char* name) {
  const char* value = attribute(attributes, name);
  return value && std::strcmp(value, "true") == 0;
}

void XMLConfigParser::initializeMetric(Metric* metric, const StringHashtable& attributes) {
  GNX_TRACE_FUNCTION();
  const char* type = attribute(attributes, "type");
  bool key = getBooleanAttribute(attributes, "key");
  bool visible = getBooleanAttribute(attributes, "visible");
  bool counter = getBooleanAttribute(attributes, "counter");
  const char* size = attribute(attributes, "size");

  metric->setPortavaName(attribute(attributes, "name"));
  metric->setMetricName(attribute(attributes, "metricName"));
  if (!type)
    GNX_TRACE(trace::kError, "Metric %s has no type, using the plain numeric type", metric->getName());
  metric->setRawMetricType(type ? typeCode(type) : NUMERIC_DATA);
  metric->setIsKey(key);
  metric->setHidden(!visible);
  metric->setSize(size ? LeadingInt32(size) : 4);
  metric->setCounter(counter);

  metric->setMapSourceData(attribute(attributes, "map"));
  if (const char* first = attribute(attributes, "arg1")) {
    const char* second = attribute(attributes, "arg2");
    const char* op = attribute(attributes, "op");
    if (second && op && *op)
      metric->setOperands(first, second, op[0]);
    else
      GNX_TRACE(trace::kError, "Metric %s has arg1 without arg2 or op, ignoring its operands",
                metric->getName());
  }
  if (const char* formula = attribute(attributes, "formula")) readFormula(metric, formula);
  if (const char* scale = attribute(attributes, "scale")) metric->setScale(LeadingInt32(scale));
  if (const char* transparent = attribute(attributes, "scaleTransparent"))
    metric->setScaleTransparent(std::strcmp(transparent, "true") == 0);
  if (const char* precision = attribute(attributes, "precision")) metric->setPrecision(LeadingInt32(precision));
}

}  // namespace gnxhost
