#include "ujx_format_node.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "gnxhost_runtime/trace.h"

namespace gnxhost {

UJXFormatNode::UJXFormatNode(const char* class_name) : class_name_(class_name ? class_name : "") {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Creating format node for class %s", class_name_.c_str());
}

UJXFormatNode::~UJXFormatNode() = default;

void UJXFormatNode::addSlot(std::unique_ptr<UJXSlot> slot) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Add slot %s (%s) to format node %s", slot->getName(),
            slot->getValue() ? slot->getValue() : "NULL", class_name_.c_str());
  auto [entry, added] = slots_.try_emplace(slot->getName());
  entry->second = std::move(slot);
  slot_table_.put(entry->first.c_str(), entry->second.get());
}

void UJXFormatNode::addToExpression(const char* text) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Adding \"%s\" to expression for format %s", text, class_name_.c_str());
  expression_.emplace_back(text);
}

std::string UJXFormatNode::getExpressionString() const {
  std::string joined;
  for (const std::string& part : expression_) joined += part;
  return joined;
}

std::vector<UJXSlot*> UJXFormatNode::ownSlotsInTableOrder() const {
  std::vector<UJXSlot*> own;
  for (StringHashtableIterator it = slot_table_.elements(); it.hasMoreElements();) {
    it.setToNext();
    own.push_back(static_cast<UJXSlot*>(it.getValue()));
  }
  return own;
}

std::vector<UJXSlot*> UJXFormatNode::getSlots() const {
  // The chain from the root class down to this block, walked without recursion: a file
  // may chain thousands of blocks.
  std::vector<const UJXFormatNode*> chain;
  for (const UJXFormatNode* node = this; node; node = node->superclass_) chain.push_back(node);

  std::vector<UJXSlot*> slots;
  std::unordered_map<std::string_view, size_t> position;  // name -> index in slots
  for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
    for (UJXSlot* slot : (*node)->ownSlotsInTableOrder()) {
      auto [entry, added] = position.try_emplace(slot->getName(), slots.size());
      if (!added) {
        slots[entry->second] = nullptr;  // the replaced slot leaves its place
        entry->second = slots.size();
      }
      slots.push_back(slot);
    }
  }
  slots.erase(std::remove(slots.begin(), slots.end(), nullptr), slots.end());
  return slots;
}

UJXSlot* UJXFormatNode::getSlot(const char* name) const {
  for (const UJXFormatNode* node = this; node; node = node->superclass_)
    if (auto* slot = static_cast<UJXSlot*>(node->slot_table_.get(name))) return slot;
  return nullptr;
}

}  // namespace gnxhost
