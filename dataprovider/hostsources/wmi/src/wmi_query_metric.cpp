/*
 * Converts a metric's name to UTF-16 once, so collection can pass it straight to WMI.
 */
#include "gnxhost_wmi/wmi_query_metric.h"

#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utilities.h"

namespace gnxhost {

void WMIQueryMetric::setUnicodeName() {
  GNX_TRACE_BLOCK();
  const char* name = getMetricName() ? getMetricName() : getName();
  wide_name_ = Utilities::utf8ToWide(name ? name : "");
  // A missing or empty name legitimately gives an empty result and is not traced.
  if (wide_name_.empty() && name && *name)
    GNX_TRACE(trace::kError, "Error calling MultiByteToWideChar for WMI metric %s  Error=%d", name,
              0);
}

}  // namespace gnxhost
