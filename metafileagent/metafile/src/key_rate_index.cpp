// The hash lookup of a key table's per-key rate lists.
#include "key_rate_index.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace xdpudp {
namespace {

const AttributeEntry* NextKey(const AttributeEntry* a) {
  while (a != nullptr && a->KeyAttr == 0) a = a->pNext;
  return a;
}

size_t ValueSize(const AttributeEntry* a) {
  return static_cast<size_t>(std::max(0, a->ActualAttrValueSize));
}

// The key attributes of two lists, in order, hold equal values.
bool KeysMatch(const AttributeEntry* row, const AttributeEntry* list) {
  for (row = NextKey(row), list = NextKey(list); row != nullptr && list != nullptr;
       row = NextKey(row->pNext), list = NextKey(list->pNext)) {
    if (row->ActualAttrValueSize != list->ActualAttrValueSize ||
        memcmp(row->AttrValue, list->AttrValue, ValueSize(row)) != 0)
      return false;
  }
  return row == list;
}

}  // namespace

size_t KeyValuesHash(const AttributeEntry* list) {
  size_t hash = 0;
  for (const AttributeEntry* a = NextKey(list); a != nullptr; a = NextKey(a->pNext)) {
    size_t value = std::hash<std::string_view>()(std::string_view(a->AttrValue, ValueSize(a)));
    // Sizes count too: an empty value and a negative size are different keys.
    hash = (hash ^ (value + static_cast<size_t>(static_cast<uint32_t>(a->ActualAttrValueSize)))) *
           0x9E3779B97F4A7C15ull;
  }
  return hash;
}

int32_t KeyRateIndex::NewNode(AttributeEntry* list) {
  int32_t number;
  if (!freeNodes_.empty()) {
    number = freeNodes_.back();
    freeNodes_.pop_back();
  } else {
    number = static_cast<int32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  nodes_[number] = Node{list, KeyValuesHash(list), kNone, kNone};
  Insert(number);
  return number;
}

void KeyRateIndex::Insert(int32_t node) {
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  size_t mask = slots_.size() - 1;
  size_t at = nodes_[node].hash & mask;
  while (slots_[at] != kNone) at = (at + 1) & mask;
  slots_[at] = node;
  ++size_;
}

void KeyRateIndex::Erase(int32_t node) {
  size_t mask = slots_.size() - 1;
  size_t hole = nodes_[node].hash & mask;
  while (slots_[hole] != node) hole = (hole + 1) & mask;
  slots_[hole] = kNone;
  --size_;
  // Later entries of the run move up into the hole unless that passes their home slot, so
  // that no probe stops short of them.
  for (size_t at = (hole + 1) & mask; slots_[at] != kNone; at = (at + 1) & mask) {
    size_t home = nodes_[slots_[at]].hash & mask;
    if (((at - home) & mask) < ((at - hole) & mask)) continue;
    slots_[hole] = slots_[at];
    slots_[at] = kNone;
    hole = at;
  }
  freeNodes_.push_back(node);
}

void KeyRateIndex::Grow() {
  std::vector<int32_t> old;
  old.swap(slots_);
  slots_.assign(std::max<size_t>(16, old.size() * 2), kNone);
  size_ = 0;
  for (int32_t node : old)
    if (node != kNone) Insert(node);
}

void KeyRateIndex::Unlink(int32_t number) {
  Node& node = nodes_[number];
  if (node.previous != kNone) {
    Node& previous = nodes_[node.previous];
    previous.next = node.next;
    previous.list->pNextRate = node.next != kNone ? nodes_[node.next].list : nullptr;
  } else {
    front_ = node.next;
  }
  if (node.next != kNone)
    nodes_[node.next].previous = node.previous;
  else
    back_ = node.previous;
  node.previous = node.next = kNone;
  node.list->pNextRate = nullptr;
}

void KeyRateIndex::LinkFront(SourceEntry* source, int32_t number) {
  Node& node = nodes_[number];
  node.previous = kNone;
  node.next = front_;
  node.list->pNextRate = front_ != kNone ? nodes_[front_].list : nullptr;
  if (front_ != kNone)
    nodes_[front_].previous = number;
  else
    back_ = number;
  front_ = number;
  source->pATRkeyRate = chainFront_ = node.list;
}

bool KeyRateIndex::Stale(const SourceEntry* source) const {
  // Lists are taken from the front or added at either end by others; never in between.
  return chainFront_ != source->pATRkeyRate ||
         (back_ != kNone && nodes_[back_].list->pNextRate != nullptr);
}

void KeyRateIndex::Resync(SourceEntry* source) {
  nodes_.clear();
  freeNodes_.clear();
  std::fill(slots_.begin(), slots_.end(), kNone);
  size_ = 0;
  front_ = back_ = kNone;
  for (AttributeEntry* list = source->pATRkeyRate; list != nullptr; list = list->pNextRate) {
    int32_t number = NewNode(list);
    nodes_[number].previous = back_;
    if (back_ != kNone)
      nodes_[back_].next = number;
    else
      front_ = number;
    back_ = number;
  }
  chainFront_ = source->pATRkeyRate;
}

AttributeEntry* KeyRateIndex::FindAndPromote(SourceEntry* source) {
  if (Stale(source)) Resync(source);
  if (size_ == 0) return nullptr;
  size_t hash = KeyValuesHash(source->pATR);
  size_t mask = slots_.size() - 1;
  int32_t found = kNone;
  for (size_t at = hash & mask; slots_[at] != kNone; at = (at + 1) & mask) {
    const Node& node = nodes_[slots_[at]];
    if (node.hash != hash || !KeysMatch(source->pATR, node.list)) continue;
    if (found != kNone) {
      // Lists added by others may repeat a key: the one nearest the front is the key's.
      for (found = front_; !KeysMatch(source->pATR, nodes_[found].list);)
        found = nodes_[found].next;
      break;
    }
    found = slots_[at];
  }
  if (found != kNone && found != front_) {
    Unlink(found);
    LinkFront(source, found);
  }
  return found != kNone ? nodes_[found].list : nullptr;
}

void KeyRateIndex::PushFront(SourceEntry* source, AttributeEntry* list) {
  if (Stale(source)) Resync(source);
  LinkFront(source, NewNode(list));
}

AttributeEntry* KeyRateIndex::PopBack(SourceEntry* source) {
  if (Stale(source)) Resync(source);
  int32_t number = back_;
  if (number == kNone) return nullptr;
  AttributeEntry* list = nodes_[number].list;
  Unlink(number);
  source->pATRkeyRate = chainFront_ = front_ != kNone ? nodes_[front_].list : nullptr;
  Erase(number);
  return list;
}

}  // namespace xdpudp
