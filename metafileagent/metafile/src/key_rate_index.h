// The lookup of a key table's per-key rate lists by the row's key values. The lists stay
// on the source's pATRkeyRate chain, most recently used first; the index finds a key's list
// by hash and keeps each list's neighbours on the chain, so that a hit moves to the front and
// the least recently used list is found without a walk of the chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
  size_t Size() const { return size_; }

 private:
  static constexpr int32_t kNone = -1;
  struct Node {
    AttributeEntry* list = nullptr;
    size_t hash = 0;
    int32_t previous = kNone;  // toward the front of the chain
    int32_t next = kNone;
  };
  // Rebuilt from the chain when someone else changed it (a release that took the lists,
  // a provider that keeps its own).
  bool Stale(const SourceEntry* source) const;
  void Resync(SourceEntry* source);
  void Unlink(int32_t node);
  void LinkFront(SourceEntry* source, int32_t node);
  int32_t NewNode(AttributeEntry* list);
  // The open-addressed table of node numbers by hash (linear probing, kept at most half
  // full): a look-up reads one small array before it reaches a list.
  void Insert(int32_t node);
  void Erase(int32_t node);
  void Grow();

  std::vector<Node> nodes_;  // by number; numbers of removed nodes are reused
  std::vector<int32_t> freeNodes_;
  std::vector<int32_t> slots_;  // node numbers, kNone when empty; a power of two long
  size_t size_ = 0;
  int32_t front_ = kNone;
  int32_t back_ = kNone;
  // The chain as this index last left it.
  AttributeEntry* chainFront_ = nullptr;
};

// The hash of the key attributes' values of a list, in order.
size_t KeyValuesHash(const AttributeEntry* list);

}  // namespace xdpudp
