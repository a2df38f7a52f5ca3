/*
 * Keeps one row of collected values: an owning linked list in insertion order, vectors that run
 * parallel to it, and an index by name. Adding a value updates all of these together and, for a
 * key value, extends the row's name. Derived values stand apart: the index finds them, but the
 * list that the cursor walks does not hold them. A deep copy replays the adds, so its index and
 * vectors point at the copy's own values.
 */
#include "gnxhost_results/result_instance.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/trace.h"

namespace gnxhost {

namespace {
constexpr int32_t kMostReserved = 1024;  // a count is a hint, not a promise
}  // namespace

// The index starts at the size the expected values need, not at a table's default: most
// rows hold a few values, and a source of many rows makes and frees one index per row.
ResultInstance::ResultInstance(const char* instance_name, int32_t expected_count)
    : expected_count_(expected_count),
      instance_name_(instance_name ? instance_name : ""),
      index_(std::min(expected_count, kMostReserved)) {
  if (expected_count > 0) {
    values_.reserve(static_cast<size_t>(std::min(expected_count, kMostReserved)));
    written_kinds_.reserve(values_.capacity());
    written_bits_.reserve(values_.capacity());
  }
}

ResultInstance::~ResultInstance() {
  for (ResultMetric* value = head_; value;) {
    ResultMetric* next = static_cast<ResultMetric*>(value->getNextElement());
    delete value;
    value = next;
  }
  // The loop above follows the list links, which do not reach derived values, so they need their
  // own delete.
  for (int32_t i = 0; i < derived_.size(); ++i) delete static_cast<ResultMetric*>(derived_.elementAt(i));
}

void ResultInstance::addMetric(std::unique_ptr<ResultMetric> owned) {
  ResultMetric* value = owned.release();
  if (tail_)
    tail_->setNextElement(value);
  else
    head_ = value;
  tail_ = value;
  value->row_ = this;
  // The size before the push is this value's slot in values_, written_kinds_ and written_bits_.
  // ResultMetric::publish later uses it to refresh the right entry, so the three vectors must grow
  // in step.
  value->place_ = values_.size();
  values_.push_back(value);
  const ResultMetric::Written written = value->written();
  written_kinds_.push_back(static_cast<int8_t>(written.kind));
  written_bits_.push_back(written.bits);
  if (value->getName() && index_.put(value->getName(), value)) names_repeat_ = true;
  ++actual_count_;
  if (value->isKey()) addKeyValue(*value);
}

// Builds the row name from its key values in the order they are added: keys 7 and disk give
// 7|disk. A key of kind double reaches the default case and leaves the name and the count as they
// were.
void ResultInstance::addKeyValue(const ResultMetric& value) {
  GNX_TRACE_BLOCK();
  char number[32];
  std::string text;
  switch (value.getKind()) {
    case ResultMetric::kNumber: std::snprintf(number, sizeof number, "%d", value.getMetricValue()); text = number; break;
    case ResultMetric::kNumberU64:
      std::snprintf(number, sizeof number, "%" PRIu64, value.getMetricValueU64());
      text = number;
      break;
    case ResultMetric::kNumber64:
      std::snprintf(number, sizeof number, "%" PRId64, value.getMetricValue64());
      text = number;
      break;
    case ResultMetric::kString: text = value.getStringValue() ? value.getStringValue() : ""; break;
    case ResultMetric::kUTF8String: {
      const UTF8String* utf8 = value.getUTF8StringData();
      if (utf8 && utf8->getUTF8Value()) text.assign(utf8->getUTF8Value(), static_cast<size_t>(utf8->getLength()));
      break;
    }
    default:
      GNX_TRACE(trace::kError, "Unknown metric type for metric %s",
                value.getMetricName() ? value.getMetricName() : "");
      return;
  }
  // The count, not an empty name, marks the first key: that key replaces the name given at
  // construction, and even an empty first key gets a separator before the second.
  if (key_count_ == 0)
    instance_name_ = text;
  else
    instance_name_.append("|").append(text);
  ++key_count_;
}

void ResultInstance::addDerivedMetric(std::unique_ptr<ResultMetric> owned) {
  ResultMetric* value = owned.release();
  if (value->getName() && index_.put(value->getName(), value)) names_repeat_ = true;
  derived_.add(value);
}

ResultMetric* ResultInstance::getResultMetric(const char* name) const {
  return static_cast<ResultMetric*>(index_.get(name));
}

ListCursor ResultInstance::getMetricCursor() const { return ListCursor(head_); }

void ResultInstance::setTimestamp(const char* text) {
  if (text)
    timestamp_ = text;
  else
    timestamp_.reset();
}

std::unique_ptr<ResultInstance> ResultInstance::getDeepCopy() const {
  auto copy = std::make_unique<ResultInstance>(nullptr, expected_count_);
  for (ResultMetric* value = head_; value; value = static_cast<ResultMetric*>(value->getNextElement())) {
    auto duplicate = value->getDeepCopy();
    duplicate->setIsKey(false);  // the name is copied below, not rebuilt
    ResultMetric* raw = duplicate.get();
    copy->addMetric(std::move(duplicate));
    raw->setIsKey(value->isKey());
  }
  for (int32_t i = 0; i < derived_.size(); ++i)
    copy->addDerivedMetric(static_cast<ResultMetric*>(derived_.elementAt(i))->getDeepCopy());
  copy->instance_name_ = instance_name_;
  // With the count carried over, a key added to the copy later is appended after a | instead of
  // replacing the copied name.
  copy->key_count_ = key_count_;
  copy->timestamp_ = timestamp_;
  return copy;
}

}  // namespace gnxhost
