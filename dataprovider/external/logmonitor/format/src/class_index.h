// The first block of each class name, so that FOLLOWS finds its block without a walk over
// the file: an open-addressing table of block numbers in one flat vector of the
// configuration's memory, small enough to stay in the processor's cache for a file of
// thousands of blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory_resource>
#include <string_view>

#include "arena_array.h"
#include "ujx_format_node.h"

namespace gnxhost {

class ClassIndex {
 public:
  // blocks: the configuration's blocks in file order, which the index numbers.
  ClassIndex(std::pmr::deque<UJXFormatNode>* blocks, std::pmr::monotonic_buffer_resource* arena)
      : blocks_(blocks), arena_(arena) {}

  // Keeps the block numbered index unless its class already has one.
  void putFirst(size_t index) {
    if (count_ + 1 > places_.size() / 4 * 3) grow();
    std::string_view class_name = (*blocks_)[index].ClassText();
    uint32_t hash = HashOf(class_name);
    Place& place = places_[indexOf(hash, class_name)];
    if (place.number != 0) return;
    place = Place{hash, static_cast<uint32_t>(index + 1)};
    ++count_;
  }

  UJXFormatNode* get(std::string_view class_name) const {
    if (places_.empty()) return nullptr;
    const Place& place = places_[indexOf(HashOf(class_name), class_name)];
    return place.number == 0 ? nullptr : &(*blocks_)[place.number - 1];
  }

 private:
  struct Place {
    uint32_t hash = 0;
    uint32_t number = 0;  // the block's index plus one; 0: a free place
  };

  static uint32_t HashOf(std::string_view text) {
    return static_cast<uint32_t>(std::hash<std::string_view>{}(text));
  }

  // The place of that class, or the free place where it would go.
  size_t indexOf(uint32_t hash, std::string_view class_name) const {
    size_t mask = places_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const Place& place = places_[at];
      if (place.number == 0) return at;
      if (place.hash == hash && (*blocks_)[place.number - 1].ClassText() == class_name) return at;
    }
  }

  void grow() {
    ArenaArray<Place> old;
    old.swap(places_);
    places_.assign(old.empty() ? kFirstPlaces : old.size() * 2, Place{}, arena_);
    size_t mask = places_.size() - 1;
    for (const Place& place : old) {
      if (place.number == 0) continue;
      size_t at = place.hash & mask;
      while (places_[at].number != 0) at = (at + 1) & mask;
      places_[at] = place;
    }
  }

  static constexpr size_t kFirstPlaces = 64;
  std::pmr::deque<UJXFormatNode>* blocks_;
  std::pmr::monotonic_buffer_resource* arena_;
  ArenaArray<Place> places_;  // a power of two of them, at most three quarters taken
  size_t count_ = 0;
};

}  // namespace gnxhost
