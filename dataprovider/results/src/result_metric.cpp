/*
 * Holds one collected value as a 32-bit, signed or unsigned 64-bit, double, string or UTF-8 string
 * value, with kind_ telling which field counts. The numeric constructors go through buildNumber,
 * which picks the kind and applies the metric's value map, while strings are stored directly. Once
 * a value sits in a row, the value setters change the field and the kind and then publish the
 * result to that row. Comparison and text conversion go by kind_, and a free function turns text
 * into a numeric value.
 */
#include "gnxhost_results/result_metric.h"

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_runtime/trace.h"
#include "numbers.h"

namespace gnxhost {

ResultMetric::ResultMetric() = default;
ResultMetric::~ResultMetric() = default;

ResultMetric::ResultMetric(const Metric* metric, int64_t value) {
  buildNumber(metric, Source::kInt64, value, static_cast<uint64_t>(value), 0);
}
ResultMetric::ResultMetric(const Metric* metric, int32_t value) {
  buildNumber(metric, Source::kInt32, value, static_cast<uint64_t>(static_cast<int64_t>(value)), 0);
}
ResultMetric::ResultMetric(const Metric* metric, uint64_t value) {
  // A value above the int64 range turns negative in the signed copy. buildNumber reads that copy
  // only for the map lookup and raw_value64_, and stores the unsigned one.
  buildNumber(metric, Source::kUInt64, static_cast<int64_t>(value), value, 0);
}
ResultMetric::ResultMetric(const Metric* metric, double value) {
  buildNumber(metric, Source::kDouble, TruncateToInt64(value), 0, value);
}

ResultMetric::ResultMetric(const Metric* metric, const char* text) : text_(text ? text : "No value") {
  kind_ = kString;
  takeNamesFrom(metric);
  raw_type_ = metric->getRawMetricType();
}

ResultMetric::ResultMetric(const Metric* metric, std::unique_ptr<UTF8String> text)
    : utf8_(std::move(text)) {
  kind_ = kUTF8String;
  takeNamesFrom(metric);
  raw_type_ = metric->getRawMetricType();
}

ResultMetric::ResultMetric(const char* name, const char* metric_name, int32_t raw_type,
                           const char* text)
    : kind_(kString),
      text_(text ? text : "No value"),
      raw_type_(raw_type),
      name_(name),
      metric_name_(metric_name) {}

ResultMetric::ResultMetric(const char* name, const char* metric_name, int32_t raw_type,
                           std::unique_ptr<UTF8String> text)
    : kind_(kUTF8String),
      utf8_(std::move(text)),
      raw_type_(raw_type),
      name_(name),
      metric_name_(metric_name) {}

void ResultMetric::takeNamesFrom(const Metric* metric) {
  name_ = metric->getName();
  metric_name_ = metric->getMetricName();
  key_ = metric->getIsKey();
}

// The stored kind follows the source type unless a transparent scale applies, in which case an
// int32 250 is kept as the double 250.0; the scale itself is not applied here. A mapped metric
// keeps the source kind, since the map's integer is about to replace its value. metric must not be
// null.
void ResultMetric::buildNumber(const Metric* metric, Source source, int64_t as_int64,
                               uint64_t as_uint64, double as_double) {
  counter_ = metric->isCounter();
  raw_type_ = metric->getRawMetricType();
  bool mapped = metric->getMapSourceData() != nullptr;
  // Unsigned values convert from their own copy: 18446744073709551615 would otherwise enter the
  // double as -1.
  double exact = source == Source::kDouble   ? as_double
                 : source == Source::kUInt64 ? static_cast<double>(as_uint64)
                                             : static_cast<double>(as_int64);
  if (metric->getScale() != 0 && metric->isScaleTransparent() && !mapped) {
    kind_ = kNumberDouble;
    double_ = exact;
  } else {
    switch (source) {
      case Source::kInt32:
        kind_ = kNumber;
        value32_ = static_cast<int32_t>(as_int64);
        break;
      case Source::kInt64:
        kind_ = kNumber64;
        value64_ = static_cast<uint64_t>(as_int64);
        break;
      case Source::kUInt64:
        kind_ = kNumberU64;
        value64_ = as_uint64;
        break;
      case Source::kDouble:
        kind_ = kNumberDouble;
        double_ = as_double;
        break;
    }
  }
  takeNamesFrom(metric);
  if (mapped) {
    int32_t result = metric->findMappedValue(static_cast<int32_t>(as_int64));
    switch (kind_) {
      case kNumber: value32_ = result; break;
      case kNumber64:
      // Widening through int64 keeps the sign, so a mapped -1 reads back as -1 from a signed
      // 64-bit value.
      case kNumberU64: value64_ = static_cast<uint64_t>(static_cast<int64_t>(result)); break;
      default: double_ = result; break;
    }
    raw_value64_ = as_int64;
    mapped_ = true;
  }
}

// Packs the value into 64 bits for the row's vectors. An int32 is sign-extended, so -1 becomes all
// ones, and a double keeps its exact bit pattern instead of being rounded. Both string kinds give
// 0 bits, so a reader must look at the kind first.
ResultMetric::Written ResultMetric::written() const {
  switch (kind_) {
    case kNumber:
      return {kind_, static_cast<uint64_t>(static_cast<int64_t>(value32_))};
    case kNumber64:
    case kNumberU64:
      return {kind_, value64_};
    case kNumberDouble:
      return {kind_, std::bit_cast<uint64_t>(double_)};
    default:
      return {kind_, 0};
  }
}

// row_ is set by ResultInstance::addMetric, which records the first written form itself; before
// that there is no row to update.
void ResultMetric::publish() {
  if (row_ != nullptr) row_->keepWritten(place_, written());
}

// The kind must change before publish, because written() picks the field by kind_. Fields of the
// former kind are left as they were, so reading one without checking kind_ can give an old value.
void ResultMetric::setMetricValue(int32_t value) {
  value32_ = value;
  kind_ = kNumber;
  publish();
}

void ResultMetric::set64BitMetricValue(int64_t value) {
  value64_ = static_cast<uint64_t>(value);
  kind_ = kNumber64;
  publish();
}

void ResultMetric::setMetricValue(std::string text) {
  text_ = std::move(text);
  kind_ = kString;
  publish();
}

void ResultMetric::setMetricValue(std::unique_ptr<UTF8String> text) {
  utf8_ = std::move(text);
  kind_ = kUTF8String;
  publish();
}

void ResultMetric::setDoubleMetricValue(double value) {
  double_ = value;
  kind_ = kNumberDouble;
  publish();
}

// A null argument keeps the present name. row_ and place_ are not copied, so the copy belongs to
// no row and publishes nothing until it is added to one.
std::unique_ptr<ResultMetric> ResultMetric::getDeepCopy(const char* metric_name,
                                                         const char* name) const {
  auto copy = std::make_unique<ResultMetric>();
  copy->kind_ = kind_;
  copy->raw_type_ = raw_type_;
  copy->value32_ = value32_;
  copy->value64_ = value64_;
  copy->double_ = double_;
  copy->raw_value64_ = raw_value64_;
  copy->text_ = text_;
  if (utf8_) copy->utf8_ = utf8_->getDeepCopy();
  copy->key_ = key_;
  copy->metric_name_ = metric_name ? metric_name : metric_name_;
  copy->name_ = name ? name : name_;
  return copy;
}

// Values of different kinds are unequal even when the numbers match: an int32 5 does not equal an
// int64 5. Doubles are compared with plain ==, so NaN differs from itself.
bool ResultMetric::areValuesEqual(const ResultMetric& other) const {
  GNX_TRACE_BLOCK();
  bool equal = false;
  if (kind_ == kNumber && other.kind_ == kNumber) {
    GNX_TRACE(trace::kDetail, "Comparing two numeric instances this=%d compareMetric=%d", value32_,
              other.value32_);
    equal = value32_ == other.value32_;
  } else if (kind_ == kNumberU64 && other.kind_ == kNumberU64) {
    GNX_TRACE(trace::kDetail, "Comparing two unsigned 64 Bit Values this=%" PRIu64 "  compareMetric=%" PRIu64,
              value64_, other.value64_);
    equal = value64_ == other.value64_;
  } else if (kind_ == kNumberDouble && other.kind_ == kNumberDouble) {
    GNX_TRACE(trace::kDetail, "Comparing two double Values this=%f  compareMetric=%f", double_,
              other.double_);
    equal = double_ == other.double_;
  } else if (kind_ == kNumber64 && other.kind_ == kNumber64) {
    GNX_TRACE(trace::kDetail, "Comparing two unsigned 64 Bit Values this=%" PRId64 "  compareMetric=%" PRId64,
              getMetricValue64(), other.getMetricValue64());
    equal = value64_ == other.value64_;
  } else if (kind_ == kUTF8String && other.kind_ == kUTF8String) {
    GNX_TRACE(trace::kDetail, "Comparing two UTF 8 string Values this=%s  compareMetric=%s",
              utf8_ && utf8_->getUTF8Value() ? utf8_->getUTF8Value() : "",
              other.utf8_ && other.utf8_->getUTF8Value() ? other.utf8_->getUTF8Value() : "");
    equal = utf8_ && other.utf8_ ? utf8_->isEqual(*other.utf8_) : utf8_ == other.utf8_;
  } else if (kind_ == kString && other.kind_ == kString) {
    GNX_TRACE(trace::kDetail, "Comparing two string Values this=%s  compareMetric=%s",
              text_ ? text_->c_str() : "", other.text_ ? other.text_->c_str() : "");
    equal = text_ == other.text_;
  }
  GNX_TRACE(trace::kDetail, equal ? "Returning TRUE" : "Returning FALSE");
  return equal;
}

// The returned pointer is borrowed. For a UTF-8 value it points to this metric's own string and
// owned stays empty; for the other convertible kinds it points at the object placed in owned,
// which must outlive its use. A double, or a UTF-8 value holding null, gives null.
UTF8String* ResultMetric::toUTF8String(std::unique_ptr<UTF8String>* owned) const {
  owned->reset();
  char number[32];
  switch (kind_) {
    case kNumber: std::snprintf(number, sizeof number, "%d", value32_); break;
    case kNumber64: std::snprintf(number, sizeof number, "%" PRId64, getMetricValue64()); break;
    case kNumberU64: std::snprintf(number, sizeof number, "%" PRIu64, value64_); break;
    case kString:
      *owned = std::make_unique<UTF8String>();
      (*owned)->initFromASCIIString(text_ ? text_->c_str() : nullptr);
      return owned->get();
    case kUTF8String: return utf8_.get();
    default: return nullptr;
  }
  *owned = std::make_unique<UTF8String>();
  (*owned)->initFromUTF8String(number);
  return owned->get();
}

// Tries a whole integer first, then a double. Without a transparent scale, 42 becomes an int64,
// 12.5 stops strtoll at the point and becomes the double 12.5, and 12abc becomes 12.0 with an
// error traced. Empty text counts as fully read and gives 0. Null text also gives 0, but is
// traced.
std::unique_ptr<ResultMetric> parseNumericString(const Metric* metric, const char* text) {
  GNX_TRACE_BLOCK();
  bool decimal = metric->getScale() != 0 && metric->isScaleTransparent();
  if (!text) {
    GNX_TRACE(trace::kError, "NULL string provided for numeric conversion");
    return std::make_unique<ResultMetric>(metric, int32_t{0});
  }
  bool out_of_range = false;
  std::unique_ptr<ResultMetric> result;
  char* end = nullptr;
  if (!decimal) {
    // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // be taken for this call's.
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    // strtoll already holds a number beyond 64 bits at the end of the range its sign gives.
    if (*end == '\0' && errno == ERANGE) out_of_range = true;
    if (*end == '\0') result = std::make_unique<ResultMetric>(metric, static_cast<int64_t>(value));
  }
  if (!result) {
    errno = 0;
    double value = std::strtod(text, &end);
    if (errno == EINVAL) {
      GNX_TRACE(trace::kError, "Invalid value provided for numeric conversion: %s", text);
      return std::make_unique<ResultMetric>(metric, int32_t{0});
    }
    if (*end != '\0')
      GNX_TRACE(trace::kError,
                "Invalid characters %s found getting numeric value from %s, returning %f", end,
                text, value);
    result = std::make_unique<ResultMetric>(metric, value);
  }
  if (out_of_range) GNX_TRACE(trace::kError, "Out of range error for numeric conversion: %s", text);
  return result;
}

}  // namespace gnxhost
