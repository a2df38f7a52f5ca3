// Sending rows and events: fixed-layout rows written at the metadata's offsets.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "gnxhost_results/display_hint.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/generic_agent.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "qgn/node.h"

namespace gnxhost {

std::string ResultsNeighbours::managedSystemName(const ResultsManager&) {
  const char* origin = Novem_GetOriginnode();
  return origin != nullptr ? origin : "";
}

ResultsNeighbours& ResultsManager::neighbours() const {
  static ResultsNeighbours none;  // stateless: no subnodes, no joins
  return neighbours_ != nullptr ? *neighbours_ : none;
}

namespace {

// The column n of the table when it lies inside the row, else null.
const AttributeDescription* columnAt(const AttributeGroupMeta& meta, int32_t n) {
  if (n < 0 || n >= meta.getNumColumns()) return nullptr;
  const AttributeDescription* c = meta.getAttribute(n);
  if (c->offset < 0 || c->length < 0 || c->offset > meta.getRowSize() - c->length) return nullptr;
  return c;
}

void putHeaderText(char* buffer, const AttributeGroupMeta& meta, int32_t n, const char* text) {
  if (const AttributeDescription* c = columnAt(meta, n)) ZJClientClass::putString(buffer, *c, text, false);
}

// A double times 10^scale, rounded half away from zero, held to the 64-bit range.
int64_t scaledDouble(double value, int32_t scale) {
  double product = value * std::pow(10.0, scale);
  product += product < 0 ? -0.5 : 0.5;
  product = std::trunc(product);
  if (std::isnan(product)) return 0;
  if (product >= 9223372036854775807.0) return INT64_MAX;
  if (product <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(product);
}

// Rows of a large sample are rarely in the cache, and each waits for the row before it to
// find where it lies. Walking ahead of the writer, this asks for each row a few rows
// before its turn, and for its written values a row later, once the row itself is there.
class RowPrefetch {
 public:
  explicit RowPrefetch(const ResultInstance* first) : rows_ahead_(first), values_ahead_(first) {
    for (int i = 0; i < kRowsAhead && rows_ahead_ != nullptr; ++i) advanceRows();
  }
  // Called once per row, in order.
  void step() {
    if (rows_ahead_ != nullptr) advanceRows();
    if (values_ahead_ == nullptr) return;
    values_ahead_ = next(values_ahead_);
    if (values_ahead_ == nullptr) return;
    const std::vector<ResultMetric::Written>& written = values_ahead_->getWrittenValues();
    const char* first = reinterpret_cast<const char*>(written.data());
    const size_t bytes = std::min(written.size() * sizeof(ResultMetric::Written), kMostValueBytes);
    for (size_t at = 0; at < bytes; at += kLine) __builtin_prefetch(first + at);
  }

 private:
  static constexpr int kRowsAhead = 3;  // the values are asked for two rows ahead
  static constexpr size_t kLine = 64;
  static constexpr size_t kMostValueBytes = 32 * kLine;

  static const ResultInstance* next(const ResultInstance* row) {
    return static_cast<const ResultInstance*>(row->getNextElement());
  }
  void advanceRows() {
    rows_ahead_ = next(rows_ahead_);
    if (rows_ahead_ == nullptr) return;
    const char* row = reinterpret_cast<const char*>(rows_ahead_);
    for (size_t at = 0; at < sizeof(ResultInstance); at += kLine) __builtin_prefetch(row + at);
  }

  const ResultInstance* rows_ahead_;
  const ResultInstance* values_ahead_;
};

}  // namespace

std::vector<const AttributeDescription*> ResultsManager::attributeColumns(
    const AttributeGroupMeta& meta, int32_t first_column) const {
  GNX_TRACE_BLOCK();
  std::vector<const AttributeDescription*> by_position, by_name;
  std::vector<bool> taken(static_cast<size_t>(std::max(meta.getNumColumns(), 0)), false);
  int32_t n = first_column;
  bool named = true;
  for (PtrVectorIterator it = all_metrics_->elements(); it.hasMoreElements();) {
    auto* metric = static_cast<const Metric*>(it.getNextElement());
    if (metric->getIsHidden()) continue;
    by_position.push_back(columnAt(meta, n++));
    // A metric takes the column of its own name, so a definition that lists its metrics
    // in another order than its attributes still fills the right columns.
    int32_t found = -1;
    for (int32_t c = first_column; named && c < meta.getNumColumns(); ++c)
      if (!taken[static_cast<size_t>(c)] && metric->getName() != nullptr &&
          meta.getAttribute(c)->name == metric->getName()) {
        found = c;
        break;
      }
    if (found < 0) {
      named = false;
      continue;
    }
    taken[static_cast<size_t>(found)] = true;
    by_name.push_back(columnAt(meta, found));
  }
  if (!named) return by_position;
  if (by_name != by_position)
    GNX_TRACE(trace::kDetail, "Metrics of %s are not in the order of table %s: written by name",
              getAttributeGroup(), meta.getTableName());
  return by_name;
}

std::vector<ResultsManager::ColumnStep> ResultsManager::columnSteps(
    const std::vector<const AttributeDescription*>& columns) const {
  std::vector<ColumnStep> steps;
  steps.reserve(static_cast<size_t>(all_metrics_->size()));
  size_t n = 0;
  for (PtrVectorIterator it = all_metrics_->elements(); it.hasMoreElements();) {
    auto* metric = static_cast<const Metric*>(it.getNextElement());
    ColumnStep step{metric, nullptr, metric->getScale(), metric->isDerived(),
                    metric->getIsHidden()};
    if (!step.hidden && n < columns.size()) step.column = columns[n];
    if (!step.hidden) ++n;
    steps.push_back(step);
  }
  return steps;
}

void ResultsManager::writeAttributeColumns(char* buffer, const std::vector<ColumnStep>& steps,
                                           const ResultInstance& row, bool with_hints) {
  GNX_TRACE_BLOCK();
  // Numbers are read from the row's written forms, in order; a value's own object only
  // for a text or a derived value.
  const std::vector<ResultMetric*>& plain = row.getMetrics();
  const std::vector<ResultMetric::Written>& written = row.getWrittenValues();
  size_t next_plain = 0;
  PtrVectorIterator derived = row.getDerivedMetrics();
  for (const ColumnStep& step : steps) {
    const ResultMetric* value = nullptr;
    size_t place = plain.size();  // of a plain value
    ResultMetric::Written number{};
    if (step.derived) {
      if (derived.hasMoreElements()) {
        value = static_cast<const ResultMetric*>(derived.getNextElement());
        number = value->written();
      }
    } else if (next_plain < plain.size()) {
      place = next_plain++;
      number = written[place];
    }
    if (step.hidden) {
      GNX_TRACE(trace::kDetail, "Metric %s is hidden", step.metric->getName());
      continue;
    }
    if (value == nullptr && place == plain.size()) {
      GNX_TRACE(trace::kError, "Metric %s is missing", step.metric->getName());
      continue;
    }
    const AttributeDescription* column = step.column;
    if (column == nullptr) continue;
    switch (number.kind) {
      case ResultMetric::kNumber:
        ZJClientClass::putInt(buffer, *column,
                              static_cast<int32_t>(static_cast<int64_t>(number.bits)));
        break;
      case ResultMetric::kNumber64:
      case ResultMetric::kNumberU64:
        ZJClientClass::putInt64(buffer, *column, static_cast<int64_t>(number.bits));
        break;
      case ResultMetric::kNumberDouble:
        ZJClientClass::putInt64(buffer, *column,
                                scaledDouble(std::bit_cast<double>(number.bits), step.scale));
        break;
      case ResultMetric::kUTF8String:
        if (value == nullptr) value = plain[place];
        if (value->getUTF8StringData() != nullptr)
          ZJClientClass::putString(buffer, *column, *value->getUTF8StringData());
        break;
      case ResultMetric::kString: {
        if (value == nullptr) value = plain[place];
        const char* text = value->getStringValue() ? value->getStringValue() : "";
        if (with_hints && column->hint && *text != '\0') {
          GNX_TRACE(trace::kState, "Processing display hint %s for value %s", column->hint->c_str(),
                    text);
          std::string rendered =
              stringFromHint(column->hint->c_str(), text, static_cast<int32_t>(std::strlen(text)));
          if (!rendered.empty()) ZJClientClass::putString(buffer, *column, rendered.c_str(), true);
        } else {
          ZJClientClass::putString(buffer, *column, text, true);
        }
        break;
      }
      default:
        break;
    }
  }
}

bool ResultsManager::sendDataToNovem(vexo* request, const char* managed_system) {
  GNX_TRACE_BLOCK();
  if (!send_rows_) return true;
  AttributeGroupMeta* meta = getRequestMetadata(request);
  if (meta == nullptr || meta->getRowSize() <= 0) return true;
  // A request with metadata is an agent's: cast once, not for every row.
  auto* agent = dynamic_cast<GenericAgentBase*>(request);
  std::vector<char> buffer(static_cast<size_t>(meta->getRowSize()));
  std::lock_guard<std::mutex> guard(results_mutex_);
  char collected[17];
  getTimeStamp(collected);
  const int32_t first_column = 1 + (timestamp_column_ ? 1 : 0) + (instance_name_column_ ? 1 : 0);
  const std::vector<ColumnStep> steps = columnSteps(attributeColumns(*meta, first_column));
  // What every row starts with: the managed system and the collection's time stamp, which
  // a row with a time stamp of its own overwrites.
  std::vector<char> start(buffer.size(), 0);
  putHeaderText(start.data(), *meta, 0, managed_system);
  if (timestamp_column_) putHeaderText(start.data(), *meta, 1, collected);
  RowPrefetch prefetch(current_.head());
  for (auto* row = current_.head(); row != nullptr;
       row = static_cast<ResultInstance*>(row->getNextElement())) {
    prefetch.step();
    if (valueCountDiffers(*row)) {
      GNX_TRACE(trace::kState, "Expected %d metrics and got %d.  Skipping row.", row->getExpectedMetricCount(),
                row->getActualMetricCount());
      continue;
    }
    std::memcpy(buffer.data(), start.data(), buffer.size());
    int32_t n = 1;
    if (timestamp_column_) {
      if (isPureEventBased() && row->getTimestamp())
        putHeaderText(buffer.data(), *meta, n, row->getTimestamp());
      ++n;
    }
    if (instance_name_column_) putHeaderText(buffer.data(), *meta, n++, row->getInstanceName());
    writeAttributeColumns(buffer.data(), steps, *row, true);
    agent->AddData(buffer.data(), meta->getRowSize());
  }
  return true;
}

bool ResultsManager::sendEventDataToNovem(ResultInstance* row) {
  GNX_TRACE_BLOCK();
  if (row == nullptr) return true;
  char stamp[17];
  formatTimeStamp(clock().now().seconds, stamp);
  if (send_rows_) {
    AttributeGroupMeta* meta = gnxhost::getAttributeGroupMeta(getAttributeGroup());
    if (meta != nullptr && meta->getRowSize() > 0) {
      std::vector<char> buffer(static_cast<size_t>(meta->getRowSize()), 0);
      if (valueCountDiffers(*row)) {
        GNX_TRACE(trace::kState, "Expected %d metrics and got %d.  Skipping row.", row->getExpectedMetricCount(),
                  row->getActualMetricCount());
      } else {
        std::string managed = meta->getSubnodeType() != nullptr
                                  ? neighbours().managedSystemName(*this)
                                  : ResultsNeighbours().managedSystemName(*this);
        int32_t n = 0;
        putHeaderText(buffer.data(), *meta, n++, managed.c_str());
        if (timestamp_column_) putHeaderText(buffer.data(), *meta, n++, stamp);
        if (instance_name_column_) putHeaderText(buffer.data(), *meta, n++, row->getInstanceName());
        writeAttributeColumns(buffer.data(), columnSteps(attributeColumns(*meta, n)), *row, false);
        if (GenericAgentManager* manager = meta->getTableManager())
          manager->EventArrived(buffer.data(), meta->getRowSize());
      }
    }
  }
  if (isPureEventBased()) {
    row->setTimestamp(stamp);
    addToPureCache(row->getDeepCopy());
  }
  return true;
}

bool ResultsManager::sendEventData(std::unique_ptr<ResultInstance> row) {
  if (!row) return true;
  if (derived_metrics_->size() > 0) internalCalculateDerived(row.get());
  bool result = sendEventDataToNovem(row.get());
  if (getObjectType() != 6) sendJoinedEventData(row.get());
  return result;  // the row is released here; the cache and joins keep copies
}

void ResultsManager::sendJoinedEventData(ResultInstance* row) { neighbours().offerToJoins(*this, row); }

}  // namespace gnxhost
