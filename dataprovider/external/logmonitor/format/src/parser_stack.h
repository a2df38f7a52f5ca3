// The parser's stack of symbols and their values. It starts small and doubles when full,
// up to a limit; a parse that needs more fails.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace gnxhost {

class UJXFormatNode;
class UJXSlot;

// Plain values: the texts are views into the file's text, the block and the slot belong
// to the configuration.
struct StackEntry {
  int symbol = 0;
  std::string_view text;           // a token's value when it was scanned
  UJXFormatNode* block = nullptr;  // the superclass a FOLLOWS clause found
  UJXSlot* slot = nullptr;         // a slot not yet added to its block
};

class ParserStack {
 public:
  ParserStack(int32_t initial_depth, int32_t max_depth)
      : capacity_(initial_depth < max_depth ? initial_depth : max_depth), max_depth_(max_depth) {
    entries_.reserve(static_cast<size_t>(capacity_));
  }

  // False when the stack is at its limit.
  bool Push(const StackEntry& entry) {
    if (!Room()) return false;
    entries_.push_back(entry);
    return true;
  }
  // A symbol without a value.
  bool Push(int symbol) {
    if (!Room()) return false;
    entries_.emplace_back().symbol = symbol;
    return true;
  }
  void Pop(size_t count) { entries_.resize(entries_.size() - count); }
  // The entry depth places below the top (0 is the top).
  StackEntry& Top(size_t depth) { return entries_[entries_.size() - 1 - depth]; }
  int32_t capacity() const { return capacity_; }

 private:
  // False when the stack is full and at its limit.
  bool Room() {
    if (static_cast<int32_t>(entries_.size()) == capacity_) {
      if (capacity_ >= max_depth_) return false;
      capacity_ = capacity_ > max_depth_ / 2 ? max_depth_ : capacity_ * 2;
      entries_.reserve(static_cast<size_t>(capacity_));
    }
    return true;
  }

  std::vector<StackEntry> entries_;
  int32_t capacity_;
  const int32_t max_depth_;
};

}  // namespace gnxhost
