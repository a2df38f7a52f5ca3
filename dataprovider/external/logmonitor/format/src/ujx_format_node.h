// One FORMAT block of a format file: the event class it produces, the expression that
// describes the record and the slots of the event, with those inherited from the block it
// FOLLOWS.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arena_array.h"
#include "slot_table.h"
#include "text_pool.h"
#include "ujx_slot.h"

namespace gnxhost {

class UJXFormatNode {
 public:
  // The texts and arrays of the block are kept in the pool's arena, which frees them with
  // the rest of the configuration; the pool must outlive the block.
  UJXFormatNode(std::string_view class_name, TextPool* texts);
  UJXFormatNode(const UJXFormatNode&) = delete;
  UJXFormatNode& operator=(const UJXFormatNode&) = delete;

  // A later slot of the same name replaces the earlier one. The slot stays its owner's
  // (the configuration's).
  void addSlot(UJXSlot* slot);
  void addToExpression(std::string_view text);
  // The parts of a whole expression line at once, in an array of just their number.
  void addToExpression(std::span<const std::string_view> parts);

  const char* getEvantraClass() const { return class_name_.data(); }
  std::string_view ClassText() const { return class_name_; }
  UJXFormatNode* getSuperclass() const { return superclass_; }
  void setSuperclass(UJXFormatNode* superclass) { superclass_ = superclass; }

  int32_t getNumExpressionParts() const { return static_cast<int32_t>(expression_.size()); }
  const char* getExpressionPart(int32_t index) const {
    return expression_.at(static_cast<size_t>(index)).data();
  }
  // The parts as views, each of a text that ends in a NUL.
  const ArenaArray<std::string_view>& ExpressionParts() const { return expression_; }
  // Every part joined without separators.
  std::string getExpressionString() const;

  // Every slot the block sees: the inherited ones first, then this block's own in the
  // order of its slot table; an own slot replaces an inherited one of the same name and
  // takes its place at the end. The slots stay the blocks'.
  std::vector<UJXSlot*> getSlots() const;
  // The same into slots (cleared first); chain is working space, so that a caller that
  // asks for many blocks reuses both.
  void collectSlots(std::vector<UJXSlot*>& slots, std::vector<const UJXFormatNode*>& chain) const;
  // The slot of that name in this block, else in its superclass chain, else null.
  UJXSlot* getSlot(std::string_view name) const;

  // Asks the processor for the block's memory before it is read, a step at a time: the
  // block itself, then what it points to (its parts and slot entries), then its slots.
  // A caller that walks many blocks takes each step for a block a few blocks ahead.
  void PrefetchBlock() const;
  void PrefetchContents() const;
  void PrefetchSlots() const;

 private:
  TextPool* texts_;
  std::string_view class_name_;              // in the arena, NUL-terminated
  ArenaArray<std::string_view> expression_;  // texts in the arena
  SlotTable slot_table_;
  UJXFormatNode* superclass_ = nullptr;  // an earlier block of the same configuration
};

}  // namespace gnxhost
