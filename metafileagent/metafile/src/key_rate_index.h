// The lookup of a key table's per-key rate lists by the row's key values. The lists stay
// on the source's pATRkeyRate chain, most recently used first; the index finds a key's list
// by hash and keeps each list's predecessor, so that a hit moves to the front and the least
// recently used list is found without a walk of the chain.
#pragma once

#include <cstddef>
#include <unordered_map>

#include "xdpudp/model.h"

namespace xdpudp {

class KeyRateIndex {
 public:
  // The list on the source's chain whose key attributes hold the row's key values (the
  // row is the source's pATR), moved to the front of the chain; null when none does.
  AttributeEntry* FindAndPromote(SourceEntry* source);
  // Puts a list that holds the row's key values at the front of the source's chain.
  void PushFront(SourceEntry* source, AttributeEntry* list);
  // Takes the least recently used list off the chain; null when the chain is empty.
  AttributeEntry* PopBack(SourceEntry* source);
  size_t Size() const { return nodes_.size(); }

 private:
  struct Node {
    AttributeEntry* list = nullptr;
    Node* previous = nullptr;  // toward the front of the chain
    Node* next = nullptr;
  };
  // Rebuilt from the chain when someone else changed it (a release that took the lists,
  // a provider that keeps its own).
  bool Stale(const SourceEntry* source) const;
  void Resync(SourceEntry* source);
  void Unlink(Node* node);
  void LinkFront(SourceEntry* source, Node* node);

  // Nodes by the hash of their list's key values; node addresses are stable.
  std::unordered_multimap<size_t, Node> nodes_;
  Node* front_ = nullptr;
  Node* back_ = nullptr;
  // The chain as this index last left it.
  AttributeEntry* chainFront_ = nullptr;
};

// The hash of the key attributes' values of a list, in order.
size_t KeyValuesHash(const AttributeEntry* list);

}  // namespace xdpudp
