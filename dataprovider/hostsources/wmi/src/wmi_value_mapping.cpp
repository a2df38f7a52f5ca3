#include "gnxhost_wmi/wmi_value_mapping.h"

#include <cinttypes>

#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_wmi/wmi_values.h"

namespace gnxhost {

using namespace qwbem;

namespace {

std::unique_ptr<ResultMetric> utf8Value(const Metric& metric, const VARIANT& value) {
  auto text = std::make_unique<UTF8String>();
  std::optional<std::u16string> wide = convertVariantToUnicodeString(value, metric.getName());
  text->initFromWideString(wide ? wide->c_str() : nullptr);
  return std::make_unique<ResultMetric>(&metric, std::move(text));
}

std::unique_ptr<ResultMetric> textValue(const Metric& metric,
                                        const std::optional<std::string>& text) {
  return std::make_unique<ResultMetric>(&metric, text ? text->c_str() : nullptr);
}

bool isUnsigned(CIMTYPE type) { return type == CIM_UINT32 || type == CIM_UINT64; }
bool isReal(CIMTYPE type) { return type == CIM_REAL32 || type == CIM_REAL64; }

}  // namespace

bool isStringKind(int32_t raw_type) {
  return raw_type == STRING_DATA || raw_type == VALUE_CHANGED || raw_type == PREVIOUS_STRING_DATA;
}

std::unique_ptr<ResultMetric> wmiValueMapping(const Metric& metric, HRESULT get_result,
                                              VARIANT* value, CIMTYPE type, const char* subnode) {
  GNX_TRACE_BLOCK();
  const char* name = metric.getName() ? metric.getName() : "";
  const int32_t raw = metric.getRawMetricType();
  std::unique_ptr<ResultMetric> out;
  if (FAILED(get_result)) {
    if (get_result != WBEM_E_NOT_FOUND)
      GNX_TRACE(trace::kError, "WMI Error: Get %s failed: 0x%x subnode = %s", name,
                static_cast<uint32_t>(get_result), subnode);
    if (raw == NUMERIC_DATA || raw == PREVIOUS_NUMERIC_DATA) {
      GNX_TRACE(trace::kDetail, "Default numeric value for %s subnode = %s", name, subnode);
      out = metric.getScale() != 0 ? std::make_unique<ResultMetric>(&metric, 0.0)
                                   : std::make_unique<ResultMetric>(&metric, int32_t{0});
    } else if (isStringKind(raw)) {
      GNX_TRACE(trace::kDetail, "Default string value for %s subnode = %s", name, subnode);
      out = std::make_unique<ResultMetric>(&metric, "");
    } else {
      GNX_TRACE(trace::kDetail, "Default value for %s subnode = %s", name, subnode);
      out = std::make_unique<ResultMetric>(&metric, uint64_t{0});
    }
  } else if (isStringKind(raw)) {
    if (type == CIM_STRING) {
      out = utf8Value(metric, *value);
      GNX_TRACE(trace::kDetail, "String value for %s subnode = %s", name, subnode);
    } else if (type == CIM_DATETIME) {
      if ((value->vt & ~VT_TYPEMASK) != 0) {
        GNX_TRACE(trace::kDetail, "Empty Time value for %s subnode = %s", name, subnode);
        out = std::make_unique<ResultMetric>(&metric, "");
      } else if (value->vt == VT_NULL) {
        out = textValue(metric, convertVariantToString(*value, name));
      } else {
        std::optional<std::string> text = convertVariantToString(*value, name);
        std::string stamp = cimDateTimeToTimestamp(text ? *text : std::string());
        GNX_TRACE(trace::kDetail, "Time value for %s is %s subnode = %s", name, stamp.c_str(),
                  subnode);
        out = std::make_unique<ResultMetric>(&metric, stamp.c_str());
      }
    } else {
      std::optional<std::string> text = convertVariantToString(*value, name);
      GNX_TRACE(trace::kDetail, "ASCII String value for %s is %s subnode = %s", name,
                text ? text->c_str() : "", subnode);
      out = textValue(metric, text);
    }
  } else if (isReal(type)) {
    double number = convertVariantToDouble(*value, name);
    GNX_TRACE(trace::kDetail, "Double value for %s is %f subnode = %s", name, number, subnode);
    out = std::make_unique<ResultMetric>(&metric, number);
  } else {
    // Plain numbers keep 32 bits unless the property is a 64-bit or unsigned one; the
    // others (deltas, rates, percentages) are taken as 64-bit values.
    bool plain = raw == NUMERIC_DATA || raw == PREVIOUS_NUMERIC_DATA || raw == NUMERIC_64BIT_DATA;
    if (isUnsigned(type)) {
      uint64_t number = convertVariantToUint64(*value, name);
      GNX_TRACE(trace::kDetail, "%s value for %s is %" PRIu64 " subnode = %s",
                plain ? "Uint64" : "calculated UINT64", name, number, subnode);
      out = std::make_unique<ResultMetric>(&metric, number);
    } else if (!plain || type == CIM_SINT64) {
      int64_t number = convertVariantToInt64(*value, name);
      GNX_TRACE(trace::kDetail, "%s value for %s is %" PRId64 " subnode = %s",
                plain ? "INT64" : "calculated INT64", name, number, subnode);
      out = std::make_unique<ResultMetric>(&metric, number);
    } else {
      int32_t number = convertVariantToInt(*value, name);
      GNX_TRACE(trace::kDetail, "INT value for %s is %d subnode = %s", name, number, subnode);
      out = std::make_unique<ResultMetric>(&metric, number);
    }
  }
  VariantClear(value);
  return out;
}

std::unique_ptr<ResultMetric> reducedValueMapping(const Metric& metric, VARIANT* value,
                                                  CIMTYPE type) {
  const char* name = metric.getName() ? metric.getName() : "";
  const int32_t raw = metric.getRawMetricType();
  std::unique_ptr<ResultMetric> out;
  if (isStringKind(raw)) {
    out = type == CIM_STRING ? utf8Value(metric, *value)
                             : textValue(metric, convertVariantToString(*value, name));
  } else if (raw == NUMERIC_DATA || raw == PREVIOUS_NUMERIC_DATA) {
    if (isUnsigned(type))
      out = std::make_unique<ResultMetric>(&metric, convertVariantToUint64(*value, name));
    else if (type == CIM_SINT64)
      out = std::make_unique<ResultMetric>(&metric, convertVariantToInt64(*value, name));
    else
      out = std::make_unique<ResultMetric>(&metric, convertVariantToInt(*value, name));
  } else if (isUnsigned(type)) {
    out = std::make_unique<ResultMetric>(&metric, convertVariantToUint64(*value, name));
  } else {
    out = std::make_unique<ResultMetric>(&metric, convertVariantToInt64(*value, name));
  }
  VariantClear(value);
  return out;
}

}  // namespace gnxhost
