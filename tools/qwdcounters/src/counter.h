// One counter of one instance: its raw values from snapshot to snapshot, its value by its
// counter type, and its column of the row.
#pragma once

#include <cstdint>
#include <string>

#include "src/perf_views.h"
#include "src/sample_description.h"

namespace qwdc {

// The times a sample keeps from its snapshots.
struct SnapshotTimes {
  uint16_t systemTime[8] = {};  // of the last data block, year first
  int64_t perfTime = 0, previousPerfTime = 0, deltaPerfTime = 0;
  int64_t perfTime100ns = 0, previousPerfTime100ns = 0, deltaPerfTime100ns = 0;
  int64_t objectTime = 0, previousObjectTime = 0, deltaObjectTime = 0;
  int64_t perfFreq = 0;
  int64_t objectFreq = 0;
};

// What a counter of a sample asks for: its column, and the index its name was found at.
struct CounterSpec {
  ColumnDescription column;
  uint32_t counterIndex = 0;  // 0: not found, never receives data
};

// Names for the trigger log.
struct CounterOwner {
  const std::string& object;
  const std::string& instance;
};

class CCounter {
 public:
  explicit CCounter(const CounterSpec& spec);

  uint32_t counterIndex() const { return spec_.counterIndex; }
  // Takes the counter's new raw values (and its base from the definition after it, for a
  // type with one) and computes its value.
  void Process(const PerfCounterValue& counter, const PerfInstanceView& instance,
               const SnapshotTimes& times, const CounterOwner& owner);
  double value() const { return value_; }
  // Writes the column into the row; the name is the instance's.
  void Write(uint8_t* row, const std::u16string& instanceName) const;

 private:
  const CounterSpec& spec_;
  uint32_t type_ = 0;
  uint64_t raw_ = 0, previousRaw_ = 0;
  uint32_t baseType_ = 0;
  uint64_t base_ = 0, previousBase_ = 0;
  bool first_ = true;
  double value_ = 0;
  int32_t outputInt_ = 0;
  double outputDouble_ = 0;
};

}  // namespace qwdc
