// Helpers of the performance counter source's tests: counter attributes, rows, and
// processes with names of their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gnxhost/query_class.h"
#include "gnxhost/query_class_metric.h"
#include "gnxhost/result_instance.h"
#include "gnxhost/result_metric.h"
#include "named_processes.h"

namespace gnxhost::perfmon_test {

inline QueryClassMetric* CounterAttribute(const char* counter, bool key = false, int scale = 0,
                                          int precision = 0) {
  auto* metric = new QueryClassMetric();
  metric->setPortavaName(counter);
  metric->setMetricName(counter);
  metric->setIsKey(key);
  metric->setScale(scale);
  metric->setPrecision(precision);
  return metric;
}

struct Row {
  std::string name;
  const ResultInstance* instance;
  const ResultMetric* value(const char* attribute) const {
    return instance->getResultMetric(attribute);
  }
};

// The rows of the group's last collection.
inline std::vector<Row> Rows(const QueryClass& group) {
  std::vector<Row> rows;
  for (ListCursor c = group.getResultInstanceCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* row = static_cast<const ResultInstance*>(c.getCurrentElement());
    rows.push_back({row->getInstanceName(), row});
  }
  return rows;
}

}  // namespace gnxhost::perfmon_test
