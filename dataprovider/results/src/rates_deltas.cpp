// Rates, deltas, percentages, changed flags and previous values from the previous sample
// of the same attribute of the same row.
#include <cstring>
#include <utility>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/prev_result.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/trace.h"

namespace gnxhost {

// The samples form a linked list owned by this object, so the next pointer has to be read before
// the element is deleted.
PrevResultInstance::~PrevResultInstance() {
  for (PrevResult* p = head_; p != nullptr;) {
    auto* next = static_cast<PrevResult*>(p->getNextElement());
    delete p;
    p = next;
  }
}

// Takes ownership and appends at the tail, which keeps the samples in the order they were added.
// The sample must not be null.
void PrevResultInstance::addPrevResult(std::unique_ptr<PrevResult> sample) {
  PrevResult* p = sample.release();
  if (tail_ != nullptr) tail_->setNextElement(p);
  else head_ = p;
  tail_ = p;
}

namespace {

// Decides by raw type number which attributes are compared with an earlier sample;
// processRatesDeltas leaves the values of other types as they are.
bool needsPrevious(int32_t raw) { return (raw >= 2 && raw <= 7) || (raw >= 10 && raw <= 12); }

int32_t clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

}  // namespace

void ResultsManager::clearPrevResultList() {
  for (PrevResultInstance* p = prev_head_; p != nullptr;) {
    auto* next = static_cast<PrevResultInstance*>(p->getNextElement());
    delete p;
    p = next;
  }
  prev_head_ = nullptr;
}

// Unlinks the first entry with this name and hands its ownership to the caller. The entry's next
// pointer is cleared so that it can be appended to another list without dragging the rest of this
// one along. A null name matches nothing.
std::unique_ptr<PrevResultInstance> ResultsManager::getPrevResultInstance(const char* name) {
  PrevResultInstance* prev = nullptr;
  for (PrevResultInstance* p = prev_head_; p != nullptr; p = static_cast<PrevResultInstance*>(p->getNextElement())) {
    if (name != nullptr && std::strcmp(p->getInstanceName(), name) == 0) {
      auto* next = p->getNextElement();
      if (prev != nullptr) prev->setNextElement(next);
      else prev_head_ = static_cast<PrevResultInstance*>(next);
      p->setNextElement(nullptr);
      return std::unique_ptr<PrevResultInstance>(p);
    }
    prev = p;
  }
  return nullptr;
}

void ResultsManager::printPrevResults() {
  GNX_TRACE_BLOCK();
  int n = 0;
  for (PrevResultInstance* p = prev_head_; p != nullptr; p = static_cast<PrevResultInstance*>(p->getNextElement())) {
    GNX_TRACE_ALWAYS("Prev Value Instance: #%d is %s", ++n, p->getInstanceName());
    for (ListCursor c = p->getPrevResultCursor(); c.hasMoreElements(); c.setToNext()) {
      auto* s = static_cast<PrevResult*>(c.getCurrentElement());
      GNX_TRACE_ALWAYS("Prev Value for %s", s->getName());
      GNX_TRACE_ALWAYS("           U64: %llu", static_cast<unsigned long long>(s->getValueU64()));
      GNX_TRACE_ALWAYS("           I64: %lld", static_cast<long long>(s->getValue64()));
      GNX_TRACE_ALWAYS("           float: %f", s->getValueDouble());
      GNX_TRACE_ALWAYS("           string: %s", s->getValueString() ? s->getValueString() : "NULL");
      const UTF8String* u = s->getValueUTF8String();
      const char* utf8 = u == nullptr || u->getUTF8Value() == nullptr ? "NULL"
                         : *u->getUTF8Value() == '\0'                 ? "NULL_VALUE"
                                                                      : u->getUTF8Value();
      GNX_TRACE_ALWAYS("           utf8: %s", utf8);
      GNX_TRACE_ALWAYS("           time: %lld", static_cast<long long>(s->getTime()));
    }
  }
}

// Moves the entries still needed from prev_head_ to a new list and computes the values of the new
// rows on the way. Whatever remains in the old list belongs to instances that are neither in this
// update nor preserved, and is deleted at the end. Both current_ and new_ must be filled before
// the call.
void ResultsManager::processRatesDeltas() {
  GNX_TRACE_BLOCK();
  bool state = GNX_TRACE_ON(trace::kState);
  if (state) {
    GNX_TRACE_ALWAYS("Processing Rates/Deltas.");
    printPrevResults();
  }
  PrevResultInstance* head = nullptr;
  PrevResultInstance* tail = nullptr;
  // The list under construction owns the entry; the returned pointer is only for access.
  auto append = [&](std::unique_ptr<PrevResultInstance> entry) {
    PrevResultInstance* p = entry.release();
    if (tail != nullptr) tail->setNextElement(p);
    else head = p;
    tail = p;
    return p;
  };
  // Entries of the rows of the last update that the group keeps although they may not come
  // back. A new row of such an instance goes on with its kept entry.
  std::vector<PrevResultInstance*> preserved;
  // This has to run before the new rows are handled, while the entries are still in the old list.
  // Each one found moves to the new list and is also noted in preserved, because
  // getPrevResultInstance can no longer find it.
  if (preserve_unchanged_) {
    GNX_TRACE(trace::kDetail, "preserving previous results for unchanged instances");
    for (auto* row = current_.head(); row != nullptr; row = static_cast<ResultInstance*>(row->getNextElement())) {
      GNX_TRACE(trace::kDetail, "preserving unchanged entry for instance %s", row->getInstanceName());
      if (auto entry = getPrevResultInstance(row->getInstanceName())) preserved.push_back(append(std::move(entry)));
    }
  }
  for (auto* row = new_.head(); row != nullptr; row = static_cast<ResultInstance*>(row->getNextElement())) {
    const char* name = row->getInstanceName();
    PrevResultInstance* entry = nullptr;
    for (PrevResultInstance* p : preserved)
      if (std::strcmp(p->getInstanceName(), name) == 0) entry = p;
    // An instance without a preserved entry takes its old one or, when seen for the first time,
    // starts with an empty one that getPrevResult fills.
    if (entry == nullptr) {
      auto found = getPrevResultInstance(name);
      entry = append(found ? std::move(found) : std::make_unique<PrevResultInstance>(name));
    }
    for (ListCursor c = row->getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
      auto* value = static_cast<ResultMetric*>(c.getCurrentElement());
      if (!needsPrevious(value->getRawMetricType())) continue;
      PrevResult* sample = getPrevResult(*value, entry);
      if (sample != nullptr) computeRateDelta(sample, value);
    }
  }
  // The old list must be cleared before the head is replaced; in the other order the entries just
  // collected would be deleted.
  clearPrevResultList();
  prev_head_ = head;
  if (state) {
    GNX_TRACE_ALWAYS("This is the new prev value list");
    printPrevResults();
  }
}

// Returns the sample kept under the attribute's name, or creates one seeded with the current value
// and time. A first sample is therefore compared with itself, so that its delta and rate are 0 and
// nothing counts as changed. The entry owns the sample and the caller must not delete it.
PrevResult* ResultsManager::getPrevResult(const ResultMetric& value, PrevResultInstance* entry) {
  GNX_TRACE_BLOCK();
  const char* name = value.getName() != nullptr ? value.getName() : "";
  PrevResult* last = nullptr;
  for (ListCursor c = entry->getPrevResultCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* s = static_cast<PrevResult*>(c.getCurrentElement());
    if (std::strcmp(s->getName(), name) == 0) return s;
    last = s;
  }
  (void)last;
  GNX_TRACE(trace::kState, "Did not find an already initialized result for %s, creating one\n", name);
  auto sample = std::make_unique<PrevResult>(name);
  if (value.isNumber()) sample->setValue(static_cast<int64_t>(value.getMetricValue()));
  else if (value.isNumber64()) sample->setValue(value.getMetricValue64());
  else if (value.isNumberU64()) sample->setValue(value.getMetricValueU64());
  else if (value.isNumberDouble()) sample->setValue(value.getMetricValueDouble());
  else if (value.isUTF8String() && value.getUTF8StringData() != nullptr)
    sample->setValue(value.getUTF8StringData()->getDeepCopy());
  else if (value.isString()) sample->setValue(value.getStringValue());
  else
    GNX_TRACE(trace::kError,
              "Expecting string/unicode/S64/U64 but did not find any, leaving previous metric for %s uninitialized\n",
              name);
  sample->setTime(clock().now().seconds);
  // The raw pointer is taken before the move empties the unique_ptr.
  PrevResult* result = sample.get();
  entry->addPrevResult(std::move(sample));
  return result;
}

// Replaces the value's raw reading with the derived result and stores the reading in the sample
// for the next collection. The old sample must be read before it is overwritten, and the reading
// must be saved before the result takes its place in the value.
void ResultsManager::computeRateDelta(PrevResult* sample, ResultMetric* value) {
  GNX_TRACE_BLOCK();
  const int32_t type = value->getRawMetricType();
  const char* name = value->getName() != nullptr ? value->getName() : "";

  if (value->isUTF8String() || value->isString()) {
    bool utf8 = value->isUTF8String();
    std::string current;
    bool differs;
    if (utf8) {
      const UTF8String* now = value->getUTF8StringData();
      // A sample without a UTF-8 string is seeded with the current one, so the first comparison
      // finds no difference.
      if (sample->getValueUTF8String() == nullptr && now != nullptr) sample->setValue(now->getDeepCopy());
      current = now != nullptr && now->getUTF8Value() ? now->getUTF8Value() : "";
      const UTF8String* before = sample->getValueUTF8String();
      differs = now != nullptr && before != nullptr && !now->isEqual(*before);
      // Both strings are copied first because now and before point at objects held by the value
      // and the sample, which the setters below replace.
      std::unique_ptr<UTF8String> previous = before != nullptr ? before->getDeepCopy() : nullptr;
      std::unique_ptr<UTF8String> keep = now != nullptr ? now->getDeepCopy() : nullptr;
      if (type == PREVIOUS_STRING_DATA) {
        if (previous) value->setMetricValue(std::move(previous));
      } else if (type == VALUE_CHANGED) {
        value->setMetricValue(differs ? 1 : 0);
      } else {
        GNX_TRACE(trace::kError, "Expecting PREVIOUS_STRING_DATA or VALUE_CHANGED for %s\n", name);
      }
      // When there is no current string, the sample keeps its last one.
      if (keep) sample->setValue(std::move(keep));
    } else {
      if (sample->getValueString() == nullptr) sample->setValue(value->getStringValue());
      current = value->getStringValue() ? value->getStringValue() : "";
      // Copied for the same reason as in the UTF-8 branch: the sample is overwritten below.
      std::string previous = sample->getValueString() ? sample->getValueString() : "";
      if (type == PREVIOUS_STRING_DATA) value->setMetricValue(previous);
      else if (type == VALUE_CHANGED) value->setMetricValue(previous != current ? 1 : 0);
      else GNX_TRACE(trace::kError, "Expecting PREVIOUS_STRING_DATA or VALUE_CHANGED for %s\n", name);
      sample->setValue(current.c_str());
    }
    return;
  }

  const bool is_double = value->isNumberDouble();
  const bool unsigned_mode = value->isNumberU64();
  int64_t current = 0, previous = 0;
  uint64_t current_u = 0, previous_u = 0;
  double current_d = 0, previous_d = 0;
  if (value->isNumber() || value->isNumber64()) {
    current = value->isNumber() ? static_cast<int64_t>(value->getMetricValue()) : value->getMetricValue64();
    previous = sample->getValue64();
    sample->setValue(current);
  } else if (unsigned_mode) {
    current_u = value->getMetricValueU64();
    previous_u = sample->getValueU64();
    sample->setValue(current_u);
    // The same bits are viewed as signed so that the subtraction below can serve signed and
    // unsigned readings alike.
    current = static_cast<int64_t>(current_u);
    previous = static_cast<int64_t>(previous_u);
  } else if (is_double) {
    current_d = value->getMetricValueDouble();
    previous_d = sample->getValueDouble();
    sample->setValue(current_d);
  } else {
    GNX_TRACE(trace::kError, "Did not enounter a valid rate/delta for %s\n", name);
    return;
  }

  const bool wide = type == DELTA_64BIT_DATA || type == RATE_64BIT_DATA || type == PERCENT_DELTA_64BIT_DATA;
  // Subtracting as unsigned avoids signed overflow, which is undefined. It also gives the right
  // distance across the sign bit: from 2^63 - 1 to 2^63 + 1 the result is 2.
  int64_t D = static_cast<int64_t>(static_cast<uint64_t>(current) - static_cast<uint64_t>(previous));
  // The low 32 bits alone can hide a change: a difference of 4294967296 leaves 0 here. The limits
  // applied below turn that into INT32_MAX, so VALUE_CHANGED still reports 1.
  int32_t d = static_cast<int32_t>(D);
  double dd = current_d - previous_d;
  bool wrapped = false;
  if (GNX_TRACE_ON(trace::kDetail) &&
      (is_double ? (current_d < 0 || previous_d < 0) : (!unsigned_mode && (current < 0 || previous < 0)))) {
    GNX_TRACE_ALWAYS("Delta metric %s was computed using negative values.", name);
    GNX_TRACE_ALWAYS("Delta = %lld", static_cast<long long>(D));
  }
  // Compared in the reading's own kind, since a large unsigned value would look negative in
  // current.
  bool below = is_double ? current_d < previous_d : unsigned_mode ? current_u < previous_u : current < previous;
  // Only for a counter does a drop mean a wrap. From 100 to 30 a counter yields a delta of 0,
  // another metric yields -70.
  if (below && value->isCounter()) {
    GNX_TRACE(trace::kDetail, "Metric %s value wrapped.  current (%lld) <  prev (%lld)", name,
              static_cast<long long>(current), static_cast<long long>(previous));
    d = 0;
    dd = 0.0;
    // D still holds the raw difference after a wrap, so the branches that use it test this flag.
    wrapped = true;
  } else if (!wide) {
    // Results that are not 64-bit types are held at the ends of the int32_t range, for doubles as
    // well.
    if (is_double) {
      if (dd > 2147483647.0) dd = 2147483647.0;
      if (dd < -2147483648.0) dd = -2147483648.0;
    } else if (D > INT32_MAX) {
      GNX_TRACE(trace::kDetail, "Metric %s delta of %lld exceeds max.", name, static_cast<long long>(D));
      d = INT32_MAX;
    } else if (D < INT32_MIN) {
      GNX_TRACE(trace::kDetail, "Metric %s delta of %lld exceeds max min.", name, static_cast<long long>(D));
      d = INT32_MIN;
    }
  }

  switch (type) {
    case VALUE_CHANGED:
      value->setMetricValue(is_double ? (dd != 0.0 ? 1 : 0) : (d != 0 ? 1 : 0));
      return;
    case DELTA_DATA:
      if (is_double) value->setDoubleMetricValue(dd);
      else value->setMetricValue(d);
      return;
    case DELTA_64BIT_DATA:
      // After a wrap the difference is no measure of the change: 0 is sent.
      if (is_double) value->setDoubleMetricValue(dd);
      else value->set64BitMetricValue(wrapped ? 0 : D);
      return;
    case PERCENT_DELTA_DATA:
    case PERCENT_DELTA_64BIT_DATA: {
      double p = 0;
      // The change is relative to the previous value, and a previous value of 0 gives 0 instead of
      // a division by zero. Adding 0.5 before the truncating cast rounds a positive result: from
      // 300 to 350 is 16.67, then 17.17, and 17 is sent.
      if (!wrapped) {
        if (is_double) p = previous_d == 0 ? 0 : dd / previous_d * 100 + 0.5;
        else if (unsigned_mode) p = previous_u == 0 ? 0 : static_cast<double>(D) / static_cast<double>(previous_u) * 100 + 0.5;
        else p = previous == 0 ? 0 : static_cast<double>(D) / static_cast<double>(previous) * 100 + 0.5;
      }
      if (type == PERCENT_DELTA_DATA) value->setMetricValue(static_cast<int32_t>(clamp32(static_cast<int64_t>(p))));
      else value->set64BitMetricValue(static_cast<int64_t>(p));
      return;
    }
    case PREVIOUS_NUMERIC_DATA:
      // Uses the reading saved before the sample was overwritten. Integer readings are sent as 32
      // bits, with larger 64-bit ones held at the limit; a double stays a double.
      if (value->isNumber()) value->setMetricValue(static_cast<int32_t>(previous));
      else if (value->isNumber64()) value->setMetricValue(clamp32(previous));
      else if (unsigned_mode) value->setMetricValue(previous_u > INT32_MAX ? INT32_MAX : static_cast<int32_t>(previous_u));
      else value->setDoubleMetricValue(previous_d);
      return;
    default: {
      int64_t now = clock().now().seconds;
      int64_t interval = now - sample->getTime();
      // Times are whole seconds, so two collections within one second, or a clock set back, would
      // otherwise divide by zero or a negative number.
      if (interval < 1) interval = 1;
      double rate_d = 0;
      int64_t R = 0;
      if (!wrapped) {
        if (is_double) {
          rate_d = dd / static_cast<double>(interval);
        } else {
          // Divides the full difference, not the limited d: 6000000000 over 60 seconds is a rate
          // of 100000000, which fits although the delta does not. Integer division drops the
          // fraction, so 59 over 10 seconds gives 5.
          R = D / interval;
          if (type != RATE_64BIT_DATA) {
            if (R > INT32_MAX) {
              GNX_TRACE(trace::kDetail, "Metric %s Rate of %lld exceeds max.", name, static_cast<long long>(R));
              R = INT32_MAX;
            } else if (R < INT32_MIN) {
              GNX_TRACE(trace::kDetail, "Metric %s Rate of %lld exceeds max min.", name, static_cast<long long>(R));
              R = INT32_MIN;
            }
          }
        }
      }
      // The time moves on even after a wrap, so the next rate covers only the interval since this
      // reading. The other result types leave the time alone, as they do not use it.
      sample->setTime(now);
      if (is_double) value->setDoubleMetricValue(rate_d);
      else if (type == RATE_64BIT_DATA) value->set64BitMetricValue(R);
      else value->setMetricValue(static_cast<int32_t>(R));
      return;
    }
  }
}

}  // namespace gnxhost
