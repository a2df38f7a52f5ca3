// The parser's stack of symbols and their values. It starts small and doubles when full,
// up to a limit; a parse that needs more fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ujx_slot.h"

namespace gnxhost {

class UJXFormatNode;

struct StackEntry {
  int symbol = 0;
  std::string text;                // a token's value when it was scanned
  UJXFormatNode* block = nullptr;  // the superclass a FOLLOWS clause found
  std::unique_ptr<UJXSlot> slot;   // a slot not yet added to its block
};

class ParserStack {
 public:
  ParserStack(int32_t initial_depth, int32_t max_depth)
      : capacity_(initial_depth < max_depth ? initial_depth : max_depth), max_depth_(max_depth) {
    entries_.reserve(static_cast<size_t>(capacity_));
  }

  // False when the stack is at its limit.
  bool Push(StackEntry entry) {
    if (static_cast<int32_t>(entries_.size()) == capacity_) {
      if (capacity_ >= max_depth_) return false;
      capacity_ = capacity_ > max_depth_ / 2 ? max_depth_ : capacity_ * 2;
      entries_.reserve(static_cast<size_t>(capacity_));
    }
    entries_.push_back(std::move(entry));
    return true;
  }
  void Pop(size_t count) { entries_.resize(entries_.size() - count); }
  // The entry depth places below the top (0 is the top).
  StackEntry& Top(size_t depth) { return entries_[entries_.size() - 1 - depth]; }
  int32_t capacity() const { return capacity_; }

 private:
  std::vector<StackEntry> entries_;
  int32_t capacity_;
  const int32_t max_depth_;
};

}  // namespace gnxhost
