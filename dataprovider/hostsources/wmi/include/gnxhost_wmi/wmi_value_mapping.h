// Which conversion a WMI property meets and which kind of value it becomes, from the
// attribute's raw type and the property's CIM type. The WMI query source uses the full
// mapping; the remote and association sources the reduced one (no doubles, date-times
// kept as CIM text).
#pragma once

#include <memory>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "wbem/wbem.h"

namespace gnxhost {

// get_result is the result of IWbemClassObject::Get; a failure gives the attribute's
// default value. The VARIANT is cleared. subnode names the subnode in traces ("N/A").
std::unique_ptr<ResultMetric> wmiValueMapping(const Metric& metric, qwbem::HRESULT get_result,
                                              qwbem::VARIANT* value, qwbem::CIMTYPE type,
                                              const char* subnode);
// For a property that was read; the VARIANT is cleared.
std::unique_ptr<ResultMetric> reducedValueMapping(const Metric& metric, qwbem::VARIANT* value,
                                                  qwbem::CIMTYPE type);

// The raw types of text attributes.
bool isStringKind(int32_t raw_type);

}  // namespace gnxhost
