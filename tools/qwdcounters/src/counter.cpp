#include "src/counter.h"

#include <cmath>
#include <cstring>

#include "qfn/bytes.h"
#include "src/counter_types.h"
#include "src/text_convert.h"
#include "src/trigger_log.h"

namespace qwdc {

namespace {

uint64_t ReadRaw(const PerfCounterValue& counter, uint32_t* type) {
  uint8_t bytes[8] = {};
  counter.Read(bytes, sizeof(bytes), type);
  return qfn::LoadLE64(bytes);
}

// A value inside the range markers' bounds as a 32-bit integer; the bits of a hex count
// above 2^31 - 1 are kept.
int32_t ToInt32(double value) {
  if (!std::isfinite(value) || value <= -2147483649.0 || value >= 4294967296.0) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(value)));
}

}  // namespace

CCounter::CCounter(const CounterSpec& spec) : spec_(spec) { TriggerLog::Instance(); }

void CCounter::Process(const PerfCounterValue& counter, const PerfInstanceView& instance,
                       const SnapshotTimes& times, const CounterOwner& owner) {
  previousRaw_ = raw_;
  previousBase_ = base_;
  raw_ = ReadRaw(counter, &type_);
  if (TakesBase(type_)) {
    if (auto base = instance.NextCounter(counter)) {
      base_ = ReadRaw(*base, &baseType_);
    } else {
      base_ = 0;
      baseType_ = 0;
    }
  }
  if (first_) {
    previousRaw_ = raw_;
    previousBase_ = base_;
  }
  FormulaTerms terms;
  terms.type = type_;
  terms.value = raw_;
  terms.previous = previousRaw_;
  terms.baseType = baseType_;
  terms.base = base_;
  terms.previousBase = previousBase_;
  terms.deltaTick = times.deltaPerfTime;
  terms.delta100ns = times.deltaPerfTime100ns;
  terms.deltaObject = times.deltaObjectTime;
  terms.frequency = times.perfFreq;
  terms.objectTime = times.objectTime != 0 ? times.objectTime : times.perfTime;
  terms.objectFrequency = times.objectFreq;
  terms.first = first_;
  // The elapsed time uses the object's own time, as kept by the sample.
  if (type_ == PERF_ELAPSED_TIME) terms.objectTime = times.objectTime;
  value_ = CounterFormula(terms) * spec_.column.scale;
  first_ = false;
  value_ = ApplyRangeMarkers(type_, value_);
  if ((type_ & PERF_DISPLAY_MASK) == PERF_DISPLAY_PERCENT) {
    TriggerLog& log = TriggerLog::Instance();
    if (log.on() && value_ > log.high()) {
      int64_t elapsed = (type_ & PERF_TIMER_MASK) == PERF_TIMER_100NS    ? times.deltaPerfTime100ns
                        : (type_ & PERF_TIMER_MASK) == PERF_OBJECT_TIMER ? times.deltaObjectTime
                                                                         : times.deltaPerfTime;
      log.Hit({value_, owner.object, spec_.counterIndex, owner.instance, type_, raw_, previousRaw_,
               base_, previousBase_, elapsed});
    }
  }
  switch (spec_.column.outputType) {
    case kOutputRounded:
      outputInt_ = ToInt32(value_ + 0.5);
      break;
    case kOutputTruncated:
      outputInt_ = ToInt32(value_);
      break;
    case kOutputDouble:
      outputDouble_ = value_;
      break;
    default:
      break;
  }
}

void CCounter::Write(uint8_t* row, const std::u16string& instanceName) const {
  const ColumnDescription& column = spec_.column;
  uint8_t* at = row + column.offset;
  size_t length = static_cast<size_t>(column.length);
  switch (column.outputType) {
    case kOutputRounded:
    case kOutputTruncated: {
      uint8_t bytes[8] = {};
      qfn::StoreLE32(bytes, static_cast<uint32_t>(outputInt_));
      std::memcpy(at, bytes, std::min<size_t>(length, sizeof(bytes)));
      break;
    }
    case kOutputDouble: {
      uint8_t bytes[8];
      uint64_t bits = 0;
      std::memcpy(&bits, &outputDouble_, sizeof(bits));
      qfn::StoreLE64(bytes, bits);
      std::memcpy(at, bytes, std::min<size_t>(length, sizeof(bytes)));
      break;
    }
    case kOutputAscii:
      WideToColumn(instanceName, 367, at, column.length);
      break;
    case kOutputUtf8:
      WideToColumn(instanceName, 1208, at, column.length);
      break;
    default:
      std::memset(at, 0, std::min<size_t>(length, 8));
      break;
  }
}

}  // namespace qwdc
