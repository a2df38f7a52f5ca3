// The first block of each class name, so that FOLLOWS finds its block without a walk over
// the file: an open-addressing table in one flat vector of the configuration's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "ujx_format_node.h"

namespace gnxhost {

class ClassIndex {
 public:
  explicit ClassIndex(std::pmr::memory_resource* memory) : places_(memory) {}

  // Keeps the block unless its class already has one.
  void putFirst(UJXFormatNode* block) {
    if (count_ + 1 > places_.size() / 2) grow();
    size_t hash = std::hash<std::string_view>{}(block->ClassText());
    Place& place = places_[indexOf(hash, block->ClassText())];
    if (place.block != nullptr) return;
    place = Place{hash, block};
    ++count_;
  }

  UJXFormatNode* get(std::string_view class_name) const {
    if (places_.empty()) return nullptr;
    return places_[indexOf(std::hash<std::string_view>{}(class_name), class_name)].block;
  }

 private:
  struct Place {
    size_t hash = 0;
    UJXFormatNode* block = nullptr;  // null: a free place
  };

  // The place of that class, or the free place where it would go.
  size_t indexOf(size_t hash, std::string_view class_name) const {
    size_t mask = places_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const Place& place = places_[at];
      if (place.block == nullptr || (place.hash == hash && place.block->ClassText() == class_name))
        return at;
    }
  }

  void grow() {
    std::pmr::vector<Place> old(places_.empty() ? kFirstPlaces : places_.size() * 2,
                                places_.get_allocator());
    old.swap(places_);
    for (const Place& place : old)
      if (place.block != nullptr) places_[indexOf(place.hash, place.block->ClassText())] = place;
  }

  static constexpr size_t kFirstPlaces = 64;
  std::pmr::vector<Place> places_;  // a power of two of them, at most half taken
  size_t count_ = 0;
};

}  // namespace gnxhost
