// A row of typed values and helpers to parse and evaluate formulas over it, for tests.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_results/expression.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"

namespace gnxhost::testing {

// "type:value" of a node's current value.
inline std::string describe(const Expression& e) {
  char text[64];
  switch (e.getResultType()) {
    case kValueInt32: return "i32:" + std::to_string(e.getIntValue());
    case kValueInt64: return "i64:" + std::to_string(e.getInt64Value());
    case kValueUInt64: return "u64:" + std::to_string(e.getUInt64Value());
    case kValueString: return std::string("str:") + e.getStringValue();
    case kValueDouble:
      std::snprintf(text, sizeof text, "dbl:%.10g", e.getDoubleValue());
      return text;
    case kValueList: {
      std::string out = "list:[";
      const PtrVector* list = e.getListValue();
      for (int32_t i = 0; i < list->size(); ++i) {
        std::snprintf(text, sizeof text, "%s%g", i ? "," : "", *static_cast<double*>(list->elementAt(i)));
        out += text;
      }
      return out + "]";
    }
    default: return "none";
  }
}

// Metrics of the row's attributes, kept for the life of the rows made from them.
class RowMaker {
 public:
  Metric* metric(const char* name, int32_t raw_type = NUMERIC_DATA) {
    metrics_.push_back(std::make_unique<Metric>());
    metrics_.back()->setPortavaName(name);
    metrics_.back()->setMetricName(name);
    metrics_.back()->setRawMetricType(raw_type);
    return metrics_.back().get();
  }

 private:
  std::vector<std::unique_ptr<Metric>> metrics_;
};

// Parses the formula (which must parse), evaluates it over the row and describes the value.
inline std::string evaluate(const char* formula, const ResultInstance* row,
                            const Metric* derived = nullptr, StringHashtable* storage = nullptr) {
  ExpressionParse parse = parseExpression(formula);
  if (!parse.root) return "parse failed: " + parse.error;
  parse.root->calculate(derived, row, storage);
  return describe(*parse.root);
}

}  // namespace gnxhost::testing
