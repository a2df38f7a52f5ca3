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

void KeyRateIndex::Unlink(Node* node) {
  if (node->previous != nullptr) {
    node->previous->next = node->next;
    node->previous->list->pNextRate = node->next != nullptr ? node->next->list : nullptr;
  } else {
    front_ = node->next;
  }
  if (node->next != nullptr)
    node->next->previous = node->previous;
  else
    back_ = node->previous;
  node->previous = node->next = nullptr;
  node->list->pNextRate = nullptr;
}

void KeyRateIndex::LinkFront(SourceEntry* source, Node* node) {
  node->previous = nullptr;
  node->next = front_;
  node->list->pNextRate = front_ != nullptr ? front_->list : nullptr;
  if (front_ != nullptr)
    front_->previous = node;
  else
    back_ = node;
  front_ = node;
  source->pATRkeyRate = chainFront_ = node->list;
}

bool KeyRateIndex::Stale(const SourceEntry* source) const {
  // Lists are taken from the front or added at either end by others; never in between.
  return chainFront_ != source->pATRkeyRate ||
         (back_ != nullptr && back_->list->pNextRate != nullptr);
}

void KeyRateIndex::Resync(SourceEntry* source) {
  nodes_.clear();
  front_ = back_ = nullptr;
  for (AttributeEntry* list = source->pATRkeyRate; list != nullptr; list = list->pNextRate) {
    Node* node = &nodes_.emplace(KeyValuesHash(list), Node{list, back_, nullptr})->second;
    if (back_ != nullptr)
      back_->next = node;
    else
      front_ = node;
    back_ = node;
  }
  chainFront_ = source->pATRkeyRate;
}

AttributeEntry* KeyRateIndex::FindAndPromote(SourceEntry* source) {
  if (Stale(source)) Resync(source);
  Node* found = nullptr;
  auto [it, end] = nodes_.equal_range(KeyValuesHash(source->pATR));
  for (; it != end; ++it) {
    if (!KeysMatch(source->pATR, it->second.list)) continue;
    if (found != nullptr) {
      // Lists added by others may repeat a key: the one nearest the front is the key's.
      for (found = front_; !KeysMatch(source->pATR, found->list);) found = found->next;
      break;
    }
    found = &it->second;
  }
  if (found != nullptr && found != front_) {
    Unlink(found);
    LinkFront(source, found);
  }
  return found != nullptr ? found->list : nullptr;
}

void KeyRateIndex::PushFront(SourceEntry* source, AttributeEntry* list) {
  if (Stale(source)) Resync(source);
  Node* node = &nodes_.emplace(KeyValuesHash(list), Node{list, nullptr, nullptr})->second;
  LinkFront(source, node);
}

AttributeEntry* KeyRateIndex::PopBack(SourceEntry* source) {
  if (Stale(source)) Resync(source);
  Node* node = back_;
  if (node == nullptr) return nullptr;
  AttributeEntry* list = node->list;
  Unlink(node);
  source->pATRkeyRate = chainFront_ = front_ != nullptr ? front_->list : nullptr;
  auto [it, end] = nodes_.equal_range(KeyValuesHash(list));
  for (; it != end; ++it)
    if (&it->second == node) {
      nodes_.erase(it);
      break;
    }
  return list;
}

}  // namespace xdpudp
