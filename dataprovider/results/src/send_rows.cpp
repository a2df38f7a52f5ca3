// Sending rows and events: fixed-layout rows written at the metadata's offsets.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "gnxhost_results/display_hint.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/generic_agent.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "qfn/bytes.h"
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
// find where it lies. Walking ahead of the writer, this asks for each row some rows before
// its turn, for its written values a row later, once the row itself is there, and for the
// values read through their own objects (texts) in two more steps: the pointers, then the
// objects they point to.
class RowPrefetch {
 public:
  // object_places: where a row's plain values may be read through their objects.
  RowPrefetch(const ResultInstance* first, std::vector<size_t> object_places)
      : object_places_(std::move(object_places)),
        rows_(first),
        values_(first),
        pointers_(first),
        objects_(first) {
    for (int i = 0; i < kRowsAhead && rows_ != nullptr; ++i) advanceRows();
    for (int i = 0; i < kValuesAhead && values_ != nullptr; ++i) advanceValues();
    for (int i = 0; i < kPointersAhead && pointers_ != nullptr; ++i) advancePointers();
  }
  // Called once per row, in order.
  void step() {
    if (rows_ != nullptr) advanceRows();
    if (values_ != nullptr) advanceValues();
    if (object_places_.empty()) return;
    if (pointers_ != nullptr) advancePointers();
    if (objects_ != nullptr) advanceObjects();
  }

 private:
  static constexpr int kRowsAhead = 4;
  static constexpr int kValuesAhead = 3;
  static constexpr int kPointersAhead = 2;  // and the objects one row ahead
  static constexpr uintptr_t kLine = 64;
  static constexpr size_t kMostValueBytes = 32 * kLine;

  static void prefetch(const void* data, size_t bytes) {
    const auto first = reinterpret_cast<uintptr_t>(data) & ~(kLine - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(data) + std::min(bytes, kMostValueBytes);
    for (uintptr_t at = first; at < last; at += kLine)
      __builtin_prefetch(reinterpret_cast<const void*>(at));
  }
  static size_t fieldBytes(const void* object, const void* end) {
    return static_cast<size_t>(static_cast<const char*>(end) - static_cast<const char*>(object));
  }
  static const ResultInstance* next(const ResultInstance* row) {
    return static_cast<const ResultInstance*>(row->getNextElement());
  }
  void advanceRows() {
    rows_ = next(rows_);
    if (rows_ != nullptr) prefetch(rows_, fieldBytes(rows_, rows_->writerFieldsEnd()));
  }
  void advanceValues() {
    values_ = next(values_);
    if (values_ == nullptr) return;
    const size_t count = values_->getMetrics().size();
    prefetch(values_->getWrittenKinds(), count);
    prefetch(values_->getWrittenBits(), count * sizeof(uint64_t));
  }
  void advancePointers() {
    pointers_ = next(pointers_);
    if (pointers_ == nullptr) return;
    const std::vector<ResultMetric*>& values = pointers_->getMetrics();
    for (size_t place : object_places_)
      if (place < values.size()) __builtin_prefetch(values.data() + place);
  }
  void advanceObjects() {
    objects_ = next(objects_);
    if (objects_ == nullptr) return;
    const std::vector<ResultMetric*>& values = objects_->getMetrics();
    for (size_t place : object_places_)
      if (place < values.size())
        prefetch(values[place], fieldBytes(values[place], values[place]->writerFieldsEnd()));
  }

  const std::vector<size_t> object_places_;
  const ResultInstance* rows_;
  const ResultInstance* values_;
  const ResultInstance* pointers_;
  const ResultInstance* objects_;
};

// True when every one of the written kinds is a 32-bit number; one pass the compiler can
// widen, with no early exit.
bool allNumbers(const int8_t* kinds, size_t count) {
  static_assert(ResultMetric::kNumber == 0);
  int8_t any = 0;
  for (size_t i = 0; i < count; ++i) any |= kinds[i];
  return any == 0;
}

// As putInt writes each: the 32-bit numbers in 4-byte columns side by side.
void storeNumbers(char* out, const uint64_t* bits, size_t count) {
  auto* at = reinterpret_cast<uint8_t*>(out);
  for (size_t i = 0; i < count; ++i) qfn::StoreLE32(at + 4 * i, static_cast<uint32_t>(bits[i]));
}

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
    ColumnStep step{
        metric, nullptr, metric->getScale(), metric->isDerived(), metric->getIsHidden(), false, -1,
        0,      0};
    if (!step.hidden && n < columns.size()) step.column = columns[n];
    if (!step.hidden) ++n;
    if (const AttributeDescription* c = step.column; c != nullptr && !step.derived) {
      step.direct32 = c->offset != -1 && (c->type == 0 || (c->type >= 3 && c->type <= 6));
      step.offset = c->offset;
      step.width = c->length == 2 || c->length == 4 || c->length == 8 ? c->length : 0;
    }
    steps.push_back(step);
  }
  // Runs of 4-byte number columns side by side, counted from the back.
  auto joinsNext = [&](size_t i) {
    return i + 1 < steps.size() && steps[i + 1].direct32 && steps[i + 1].width == 4 &&
           steps[i + 1].offset == steps[i].offset + 4;
  };
  int32_t length = 0;
  for (size_t i = steps.size(); i-- > 0;) {
    ColumnStep& step = steps[i];
    if (!step.direct32 || step.width != 4) {
      length = 0;
      continue;
    }
    length = joinsNext(i) ? length + 1 : 1;
    const bool starts =
        i == 0 || !(steps[i - 1].direct32 && steps[i - 1].width == 4 && joinsNext(i - 1));
    if (starts && length > 1) step.run = length;
  }
  return steps;
}

std::vector<size_t> ResultsManager::objectPlaces(const std::vector<ColumnStep>& steps) {
  std::vector<size_t> places;
  size_t place = 0;
  for (const auto& step : steps) {
    if (step.derived) continue;
    if (!step.hidden && step.column != nullptr && !step.direct32) places.push_back(place);
    ++place;
  }
  return places;
}

void ResultsManager::writeAttributeColumns(char* buffer, const std::vector<ColumnStep>& steps,
                                           const ResultInstance& row, bool with_hints) {
  GNX_TRACE_BLOCK();
  // Numbers are read from the row's written forms, in order; a value's own object only
  // for a text or a derived value. Held in locals: a store into the row's bytes could
  // otherwise stand for a store into any of them, and each would be read again.
  ResultMetric* const* plain = row.getMetrics().data();
  const int8_t* kinds = row.getWrittenKinds();
  const uint64_t* bits = row.getWrittenBits();
  const size_t plain_count = row.getMetrics().size();
  size_t next_plain = 0;
  // Asked for at the first derived step only: most rows have none.
  std::optional<PtrVectorIterator> derived;
  for (const ColumnStep *step = steps.data(), *end = step + steps.size(); step != end; ++step) {
    if (const auto run = static_cast<size_t>(step->run);
        run != 0 && plain_count - next_plain >= run && allNumbers(kinds + next_plain, run)) {
      storeNumbers(buffer + step->offset, bits + next_plain, run);
      next_plain += run;
      step += run - 1;
      continue;
    }
    if (step->derived) {
      if (!derived) derived = row.getDerivedMetrics();
      const ResultMetric* value = derived->hasMoreElements()
                                      ? static_cast<const ResultMetric*>(derived->getNextElement())
                                      : nullptr;
      writeColumn(buffer, *step, value,
                  value != nullptr ? value->written() : ResultMetric::Written{}, with_hints);
      continue;
    }
    if (next_plain == plain_count) {
      writeColumn(buffer, *step, nullptr, {}, with_hints);
      continue;
    }
    const size_t place = next_plain++;
    if (!step->direct32 || kinds[place] != ResultMetric::kNumber) {
      writeColumn(buffer, *step, plain[place], {kinds[place], bits[place]}, with_hints);
      continue;
    }
    // As putInt writes it: the 32-bit number in the column's length.
    const int32_t value = static_cast<int32_t>(static_cast<int64_t>(bits[place]));
    auto* at = reinterpret_cast<uint8_t*>(buffer + step->offset);
    switch (step->width) {
      case 4:
        qfn::StoreLE32(at, static_cast<uint32_t>(value));
        break;
      case 2:
        qfn::StoreLE16(at, static_cast<uint16_t>(value));
        break;
      case 8:
        qfn::StoreLE64(at, static_cast<uint64_t>(static_cast<int64_t>(value)));
        break;
      default:
        break;
    }
  }
}

void ResultsManager::writeColumn(char* buffer, const ColumnStep& step, const ResultMetric* value,
                                 ResultMetric::Written number, bool with_hints) {
  GNX_TRACE_BLOCK();
  if (step.hidden) {
    GNX_TRACE(trace::kDetail, "Metric %s is hidden", step.metric->getName());
    return;
  }
  if (value == nullptr) {
    GNX_TRACE(trace::kError, "Metric %s is missing", step.metric->getName());
    return;
  }
  const AttributeDescription* column = step.column;
  if (column == nullptr) return;
  switch (number.kind) {
    case ResultMetric::kNumber:
      ZJClientClass::putInt(buffer, *column,
                            static_cast<int32_t>(static_cast<int64_t>(number.bits)));
      break;
    case ResultMetric::kNumberU64:
      // An unsigned 32-bit value (an SNMP Counter32 or Gauge32) fills a 4-byte column
      // whole: the column's reader takes it as unsigned, a clamp would lose it.
      if (column->length == 4 && number.bits <= UINT32_MAX) {
        ZJClientClass::putInt(buffer, *column, static_cast<int32_t>(number.bits));
        break;
      }
      [[fallthrough]];
    case ResultMetric::kNumber64:
      ZJClientClass::putInt64(buffer, *column, static_cast<int64_t>(number.bits));
      break;
    case ResultMetric::kNumberDouble:
      ZJClientClass::putInt64(buffer, *column,
                              scaledDouble(std::bit_cast<double>(number.bits), step.scale));
      break;
    case ResultMetric::kUTF8String:
      if (value->getUTF8StringData() != nullptr)
        ZJClientClass::putString(buffer, *column, *value->getUTF8StringData());
      break;
    case ResultMetric::kString: {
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
  RowPrefetch prefetch(current_.head(), objectPlaces(steps));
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
