// The rows of a group's last collection, as the data sources' tests read them.
#pragma once

#include <string>
#include <vector>

#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_results/results_manager.h"

namespace gnxhost::testing_rows {

// A row points into its group, which the next collection refreshes: read it before then.
struct Row {
  std::string name;
  const ResultInstance* instance;
  const ResultMetric* value(const char* attribute) const {
    return instance->getResultMetric(attribute);
  }
  // The value as text: numbers in decimal, strings as they are.
  std::string text(const char* attribute) const {
    const ResultMetric* m = value(attribute);
    if (!m) return "<none>";
    if (m->isUTF8String()) return m->getUTF8StringData()->getUTF8Value();
    if (m->isString()) return m->getStringValue();
    if (m->isNumber()) return std::to_string(m->getMetricValue());
    if (m->isNumber64()) return std::to_string(m->getMetricValue64());
    if (m->isNumberU64()) return std::to_string(m->getMetricValueU64());
    return std::to_string(m->getMetricValueDouble());
  }
  int count() const { return instance->getActualMetricCount(); }
};

inline std::vector<Row> Rows(const ResultsManager& group) {
  std::vector<Row> rows;
  for (ListCursor c = group.getResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* row = static_cast<const ResultInstance*>(c.getCurrentElement());
    rows.push_back({row->getInstanceName(), row});
  }
  return rows;
}

}  // namespace gnxhost::testing_rows
