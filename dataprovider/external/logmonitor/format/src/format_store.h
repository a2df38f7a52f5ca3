// The blocks and slots of one format configuration and the memory of all their texts:
// one arena, so that a file of thousands of blocks is freed in a few steps rather than
// one per text, table entry and slot.
#pragma once

#include <cstddef>
#include <deque>
#include <memory_resource>
#include <string_view>
#include <type_traits>
#include <utility>

#include "class_index.h"
#include "text_pool.h"
#include "ujx_format_node.h"
#include "ujx_slot.h"

namespace gnxhost {

// Dropping the blocks runs nothing: their memory is the arena's.
static_assert(std::is_trivially_destructible_v<UJXFormatNode>);

class FormatStore {
 public:
  FormatStore() = default;
  FormatStore(const FormatStore&) = delete;
  FormatStore& operator=(const FormatStore&) = delete;

  // Appends a block; the first block of a class is the one FOLLOWS finds.
  UJXFormatNode* AddFormat(std::string_view class_name) {
    UJXFormatNode* block = &formats_.emplace_back(class_name, &texts_);
    first_of_class_.putFirst(formats_.size() - 1);
    return block;
  }
  UJXFormatNode* FirstOfClass(std::string_view class_name) const {
    return first_of_class_.get(class_name);
  }
  size_t size() const { return formats_.size(); }
  UJXFormatNode* at(size_t index) { return &formats_.at(index); }
  const UJXFormatNode& operator[](size_t index) const { return formats_[index]; }

  // A slot that lives as long as the configuration, whether or not a block takes it.
  template <typename... Arguments>
  UJXSlot* NewSlot(Arguments&&... arguments) {
    return &slots_.emplace_back(std::forward<Arguments>(arguments)..., &texts_);
  }

 private:
  // Declared first, so that it outlives everything that keeps its texts in it.
  std::pmr::monotonic_buffer_resource arena_{kFirstArenaBytes};
  TextPool texts_{&arena_};
  std::pmr::deque<UJXFormatNode> formats_{&arena_};  // in file order
  std::pmr::deque<UJXSlot> slots_{&arena_};
  ClassIndex first_of_class_{&formats_, &arena_};

  static constexpr size_t kFirstArenaBytes = 16 * 1024;
};

}  // namespace gnxhost
