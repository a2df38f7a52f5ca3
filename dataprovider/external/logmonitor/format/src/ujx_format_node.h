// One FORMAT block of a format file: the event class it produces, the expression that
// describes the record and the slots of the event, with those inherited from the block it
// FOLLOWS.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_runtime/string_hashtable.h"
#include "ujx_slot.h"

namespace gnxhost {

class UJXFormatNode {
 public:
  explicit UJXFormatNode(const char* class_name);
  ~UJXFormatNode();
  UJXFormatNode(const UJXFormatNode&) = delete;
  UJXFormatNode& operator=(const UJXFormatNode&) = delete;

  // A later slot of the same name replaces the earlier one.
  void addSlot(std::unique_ptr<UJXSlot> slot);
  void addToExpression(const char* text);

  const char* getEvantraClass() const { return class_name_.c_str(); }
  UJXFormatNode* getSuperclass() const { return superclass_; }
  void setSuperclass(UJXFormatNode* superclass) { superclass_ = superclass; }

  int32_t getNumExpressionParts() const { return static_cast<int32_t>(expression_.size()); }
  const char* getExpressionPart(int32_t index) const { return expression_.at(index).c_str(); }
  // Every part joined without separators.
  std::string getExpressionString() const;

  // Every slot the block sees: the inherited ones first, then this block's own in the
  // order of its slot table; an own slot replaces an inherited one of the same name and
  // takes its place at the end. The slots stay the blocks'.
  std::vector<UJXSlot*> getSlots() const;
  // The slot of that name in this block, else in its superclass chain, else null.
  UJXSlot* getSlot(const char* name) const;

 private:
  std::vector<UJXSlot*> ownSlotsInTableOrder() const;

  std::string class_name_;
  std::vector<std::string> expression_;
  // The table gives the order of the slots; the map owns them, and its key texts are the
  // table's keys, so a replaced slot leaves no key behind that points into freed memory.
  StringHashtable slot_table_;
  std::map<std::string, std::unique_ptr<UJXSlot>> slots_;
  UJXFormatNode* superclass_ = nullptr;  // an earlier block of the same configuration
};

}  // namespace gnxhost
