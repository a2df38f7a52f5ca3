// Helpers of the performance counter source's tests: counter attributes, rows, and
// processes with names of their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gnxhost_perfmon/query_class.h"
#include "gnxhost_perfmon/query_class_metric.h"
#include "gnxhost_testing/result_rows.h"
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

using testing_rows::Row;
using testing_rows::Rows;

}  // namespace gnxhost::perfmon_test
