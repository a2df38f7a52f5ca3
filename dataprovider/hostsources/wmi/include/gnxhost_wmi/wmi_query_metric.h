// An attribute of a WMI group: a Metric that also holds the WMI property name (its
// metricName) as wide text.
#pragma once

#include <string>

#include "gnxhost_results/metric.h"

namespace gnxhost {

class WMIQueryMetric : public Metric {
 public:
  // Converts the metric name (or the attribute name when there is none); call once the
  // metric is filled.
  void setUnicodeName();
  const char16_t* getUnicodeName() const { return wide_name_.c_str(); }

 private:
  std::u16string wide_name_;
};

}  // namespace gnxhost
