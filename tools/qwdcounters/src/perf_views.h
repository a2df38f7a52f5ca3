// Views over the objects, instances and counters of a snapshot. They own nothing and hold
// until the next snapshot into the same Perfsnap. Every length and offset in the block is
// checked against the block's end before it is followed: an object that does not fit ends
// the walk, an instance or counter definition that does not fit ends its own walk, and a
// counter value that does not fit its counter block reads as absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/perf_snapshot.h"

namespace qwdc {

class PerfObjectView;
class PerfInstanceView;

// One counter of one instance (or of the definitions alone).
class PerfCounterValue {
 public:
  uint32_t index() const { return index_; }
  uint32_t type() const { return type_; }
  uint32_t size() const { return size_; }
  bool present() const { return value_ != 0; }
  // Copies min(CounterSize, size) bytes of the value (none when absent); true when the
  // destination was large enough.
  bool Read(void* destination, uint32_t size, uint32_t* type) const;

 private:
  friend class PerfInstanceView;
  const Perfsnap* snap_ = nullptr;
  uint32_t definition_ = 0;  // offset of its definition
  uint32_t ordinal_ = 0;
  uint32_t index_ = 0;
  uint32_t type_ = 0;
  uint32_t size_ = 0;
  uint32_t value_ = 0;  // offset of the value, 0 when absent
};

class PerfInstanceView {
 public:
  // The instance's name; empty for the unnamed instance.
  std::u16string Name() const;
  // "parent/own" when the instance names a parent instance that exists and has a name of
  // its own, else none.
  std::optional<std::u16string> ParentQualifiedName() const;
  bool noInstances() const { return noInstances_; }
  std::optional<PerfCounterValue> FirstCounter() const;
  std::optional<PerfCounterValue> NextCounter(const PerfCounterValue& counter) const;
  bool Advance(PerfCounterValue* counter) const;
  // CounterNameTitleIndex of definition number n (0 past the last).
  uint32_t IndexOfCounter(uint32_t n) const;

 private:
  friend class PerfObjectView;
  std::optional<PerfCounterValue> CounterAt(uint32_t definition, uint32_t ordinal) const;

  const Perfsnap* snap_ = nullptr;
  uint32_t object_ = 0;
  uint32_t instance_ = 0;      // offset of its definition, 0 for none
  uint32_t counterBlock_ = 0;  // offset, 0 for the definitions alone
  uint32_t ordinal_ = 0;
  bool noInstances_ = false;
};

class PerfObjectView {
 public:
  uint32_t index() const;
  uint32_t numCounters() const;
  int32_t numInstances() const;
  int64_t perfTime() const;
  int64_t perfFreq() const;
  uint32_t offset() const { return object_; }
  uint32_t ordinal() const { return ordinal_; }

  PerfInstanceView Counters() const;
  std::optional<PerfInstanceView> FirstInstance() const;
  std::optional<PerfInstanceView> NextInstance(const PerfInstanceView& instance) const;
  // Instance number n (0-based) walked from the first, or none.
  std::optional<PerfInstanceView> InstanceNumber(uint32_t n) const;

 private:
  friend class PerfObjectIterator;
  std::optional<PerfInstanceView> InstanceAt(uint32_t offset, uint32_t ordinal) const;
  uint32_t end() const;  // object + TotalByteLength

  Perfsnap* snap_ = nullptr;
  uint32_t object_ = 0;
  uint32_t ordinal_ = 0;
};

class PerfObjectIterator {
 public:
  explicit PerfObjectIterator(Perfsnap& snap) : PerfObjectIterator(snap, snap.ObjectCount()) {}
  // At most limit objects.
  PerfObjectIterator(Perfsnap& snap, uint32_t limit) : snap_(snap), limit_(limit) {}
  std::optional<PerfObjectView> First();
  std::optional<PerfObjectView> Next();
  // The first object with that ObjectNameTitleIndex.
  std::optional<PerfObjectView> Find(uint32_t index);

 private:
  std::optional<PerfObjectView> At(uint32_t offset, uint32_t ordinal);

  Perfsnap& snap_;
  uint32_t limit_;
  std::optional<PerfObjectView> current_;
};

}  // namespace qwdc
