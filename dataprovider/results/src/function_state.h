// Per-row states that last and count keep in an expression storage between collections.
#pragma once

#include <cstdint>
#include <vector>

#include "gnxhost_runtime/ptr_vector.h"

namespace gnxhost {

class FunctionState {
 public:
  // Which state it is, so that a look-up tells a state of its function by a compare.
  enum class Kind { kSampleRing, kCallCounter };
  explicit FunctionState(Kind kind) : kind_(kind) {}
  virtual ~FunctionState() = default;
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The most recent samples of one value, n at most; n is fixed when the ring is made.
class SampleRing : public FunctionState {
 public:
  static constexpr Kind kKind = Kind::kSampleRing;
  explicit SampleRing(int32_t n) : FunctionState(kKind), capacity_(n) {}
  int32_t capacity() const { return capacity_; }
  // Adds a sample (over the oldest when full) and returns the samples, oldest first.
  const PtrVector* add(double sample);

 private:
  int32_t capacity_;
  // Oldest first. Once full, the samples move down a place for each new one, so that
  // list_, which points at the slots in order, needs rebuilding only when slots_ moves.
  std::vector<double> slots_;
  PtrVector list_;
};

class CallCounter : public FunctionState {
 public:
  static constexpr Kind kKind = Kind::kCallCounter;
  CallCounter() : FunctionState(kKind) {}
  int64_t count = 0;
};

}  // namespace gnxhost
