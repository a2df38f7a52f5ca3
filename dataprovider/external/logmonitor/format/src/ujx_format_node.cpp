#include "ujx_format_node.h"

#include <algorithm>
#include <unordered_set>

#include "gnxhost_runtime/trace.h"

namespace gnxhost {

namespace {

// Up to this many blocks in a chain, a name is looked up in the tables of the blocks
// below; a longer chain collects the names it has seen in a set instead.
constexpr size_t kShortChain = 8;

// Room for the parts of most expression lines, so that the arena keeps one array of them.
constexpr size_t kFirstParts = 16;

}  // namespace

UJXFormatNode::UJXFormatNode(std::string_view class_name, TextPool* texts)
    : texts_(texts), class_name_(texts->Copy(class_name)) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Creating format node for class %s", class_name_.data());
}

void UJXFormatNode::addSlot(UJXSlot* slot) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Add slot %s (%s) to format node %s", slot->getName(),
            slot->getValue() ? slot->getValue() : "NULL", class_name_.data());
  slot_table_.put(slot, texts_->arena());
}

void UJXFormatNode::addToExpression(std::string_view text) {
  std::string_view part = texts_->Copy(text);
  expression_.push_back(part, texts_->arena(), kFirstParts);
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Adding \"%s\" to expression for format %s", part.data(),
            class_name_.data());
}

void UJXFormatNode::addToExpression(std::span<const std::string_view> parts) {
  expression_.reserve(expression_.size() + parts.size(), texts_->arena());
  for (std::string_view part : parts) addToExpression(part);
}

std::string UJXFormatNode::getExpressionString() const {
  std::string joined;
  for (std::string_view part : expression_) joined += part;
  return joined;
}

void UJXFormatNode::collectSlots(std::vector<UJXSlot*>& slots,
                                 std::vector<const UJXFormatNode*>& chain) const {
  // The chain from this block up to the root class, walked without recursion: a file may
  // chain thousands of blocks.
  chain.clear();
  for (const UJXFormatNode* node = this; node; node = node->superclass_) chain.push_back(node);

  // From this block up: a slot is seen unless a block nearer this one has its name. Each
  // block's slots go in reversed, and the whole is reversed at the end, which gives the
  // root's slots first and every block's in its table order.
  slots.clear();
  std::unordered_set<std::string_view> seen;  // names below, for a long chain only
  bool long_chain = chain.size() > kShortChain;
  for (size_t depth = 0; depth < chain.size(); ++depth) {
    size_t first = slots.size();
    chain[depth]->slot_table_.forEach([&](UJXSlot* slot, uint32_t hash) {
      std::string_view name = slot->NameText();
      bool hidden = false;
      if (long_chain) {
        hidden = seen.count(name) != 0;
      } else {
        for (size_t below = 0; below < depth && !hidden; ++below)
          hidden = chain[below]->slot_table_.get(hash, name) != nullptr;
      }
      if (!hidden) slots.push_back(slot);
    });
    if (long_chain) {
      chain[depth]->slot_table_.forEach(
          [&](UJXSlot* slot, uint32_t) { seen.insert(slot->NameText()); });
    }
    std::reverse(slots.begin() + static_cast<std::ptrdiff_t>(first), slots.end());
  }
  std::reverse(slots.begin(), slots.end());
}

std::vector<UJXSlot*> UJXFormatNode::getSlots() const {
  std::vector<UJXSlot*> slots;
  std::vector<const UJXFormatNode*> chain;
  collectSlots(slots, chain);
  return slots;
}

void UJXFormatNode::PrefetchBlock() const {
  __builtin_prefetch(this);
  __builtin_prefetch(reinterpret_cast<const char*>(this) + 64);
}

void UJXFormatNode::PrefetchContents() const {
  if (!expression_.empty()) {
    __builtin_prefetch(expression_.data());
    __builtin_prefetch(expression_.data() + 4);
  }
  slot_table_.PrefetchEntries();
}

void UJXFormatNode::PrefetchSlots() const {
  if (!expression_.empty()) __builtin_prefetch(expression_.front().data());
  slot_table_.PrefetchSlots();
}

UJXSlot* UJXFormatNode::getSlot(std::string_view name) const {
  uint32_t hash = StringHashtable::hash(name);
  for (const UJXFormatNode* node = this; node; node = node->superclass_)
    if (UJXSlot* slot = node->slot_table_.get(hash, name)) return slot;
  return nullptr;
}

}  // namespace gnxhost
