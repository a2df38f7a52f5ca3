// The depth of the parser's stack of symbols. The values of the symbols are kept by the
// parser itself, where the grammar's actions read them; the stack counts the symbols, so
// that a parse needing more of them than the limit fails at the same symbol as it would
// with the stack filled. It starts small and doubles when full, up to the limit.
#pragma once

#include <cstdint>

namespace gnxhost {

class ParserStack {
 public:
  ParserStack(int32_t initial_depth, int32_t max_depth)
      : capacity_(initial_depth < max_depth ? initial_depth : max_depth), max_depth_(max_depth) {}

  // False when the stack is full and at its limit.
  bool Push() {
    if (depth_ == capacity_) {
      if (capacity_ >= max_depth_) return false;
      capacity_ = capacity_ > max_depth_ / 2 ? max_depth_ : capacity_ * 2;
    }
    ++depth_;
    return true;
  }
  void Pop(int32_t count) { depth_ -= count; }
  int32_t capacity() const { return capacity_; }

 private:
  int32_t depth_ = 0;
  int32_t capacity_;
  const int32_t max_depth_;
};

}  // namespace gnxhost
