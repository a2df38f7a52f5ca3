// Per-row states that last and count keep in an expression storage between collections.
#pragma once

#include <cstdint>
#include <vector>

#include "gnxhost_runtime/ptr_vector.h"

namespace gnxhost {

class FunctionState {
 public:
  virtual ~FunctionState() = default;
};

// The most recent samples of one value, n at most; n is fixed when the ring is made.
class SampleRing : public FunctionState {
 public:
  explicit SampleRing(int32_t n) : capacity_(n) {}
  int32_t capacity() const { return capacity_; }
  // Adds a sample (over the oldest when full) and returns the samples, oldest first.
  const PtrVector* add(double sample);

 private:
  int32_t capacity_;
  int32_t oldest_ = 0;         // next slot to overwrite once full
  std::vector<double> slots_;  // grows to capacity_ as samples come
  PtrVector list_;
};

class CallCounter : public FunctionState {
 public:
  int64_t count = 0;
};

}  // namespace gnxhost
