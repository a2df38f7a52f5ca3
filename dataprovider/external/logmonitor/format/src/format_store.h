// The blocks and slots of one format configuration and the memory of all their texts:
// one arena, so that a file of thousands of blocks is freed in a few steps rather than
// one per text, table entry and slot. A slot whose texts are in the pool owns heap memory
// only once it is given PRINTF arguments, which only a PRINTF slot is; so only PRINTF
// slots are destroyed one by one, and the others are dropped with the arena untouched.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory_resource>
#include <new>
#include <string_view>
#include <type_traits>

#include "arena_array.h"
#include "class_index.h"
#include "host_name.h"
#include "text_pool.h"
#include "ujx_format_node.h"
#include "ujx_slot.h"

namespace gnxhost {

// Dropping the blocks runs nothing: their memory is the arena's.
static_assert(std::is_trivially_destructible_v<UJXFormatNode>);

class FormatStore {
 public:
  // file_bytes, the length of the format file (0 when unknown), sizes the arena's first
  // chunk, so that a large file is kept in one or two chunks instead of a dozen growing
  // ones, each fresh memory to the system.
  explicit FormatStore(size_t file_bytes = 0) : arena_(FirstArenaBytes(file_bytes)) {}
  ~FormatStore() {
    for (UJXSlot* slot : printf_slots_) slot->~UJXSlot();
  }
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
  UJXSlot* NewSlot(std::string_view name, std::string_view value, int32_t type,
                   FormatSettings* settings) {
    return Keep(new (SlotRoom()) UJXSlot(name, value, type, settings, &texts_, &host_name_));
  }
  UJXSlot* NewSlot(std::string_view name, int32_t type, FormatSettings* settings) {
    return Keep(new (SlotRoom()) UJXSlot(name, type, settings, &texts_));
  }

 private:
  // A file's blocks, slots and texts take about this many times its length.
  static constexpr size_t kArenaBytesPerFileByte = 8;
  static constexpr size_t kFirstArenaBytes = 16 * 1024;
  static constexpr size_t kMostFirstArenaBytes = size_t{32} << 20;
  static size_t FirstArenaBytes(size_t file_bytes) {
    if (file_bytes > kMostFirstArenaBytes / kArenaBytesPerFileByte) return kMostFirstArenaBytes;
    return std::max(kFirstArenaBytes, file_bytes * kArenaBytesPerFileByte);
  }

  // Declared first, so that it outlives everything that keeps its texts in it.
  std::pmr::monotonic_buffer_resource arena_;
  TextPool texts_{&arena_};
  HostName host_name_;                               // for DEFAULT slots
  std::pmr::deque<UJXFormatNode> formats_{&arena_};  // in file order
  ClassIndex first_of_class_{&formats_, &arena_};
  // The slots that may come to own memory of their own: those of type PRINTF.
  ArenaArray<UJXSlot*> printf_slots_;

  // Slots are cut one after another from runs of kSlotsPerRun, so that the slots of
  // neighbouring blocks are neighbours in memory too.
  void* SlotRoom() {
    if (slots_left_ == 0) {
      next_slot_ = static_cast<std::byte*>(
          arena_.allocate(kSlotsPerRun * sizeof(UJXSlot), alignof(UJXSlot)));
      slots_left_ = kSlotsPerRun;
    }
    void* room = next_slot_;
    next_slot_ += sizeof(UJXSlot);
    --slots_left_;
    return room;
  }
  // Noted before anyone can give it PRINTF arguments, so that a failure to note it leaks
  // nothing.
  UJXSlot* Keep(UJXSlot* slot) {
    if (slot->getType() == UJXSlot::kPrintf) printf_slots_.push_back(slot, &arena_, 64);
    return slot;
  }

  std::byte* next_slot_ = nullptr;
  size_t slots_left_ = 0;

  static constexpr size_t kSlotsPerRun = 128;
};

}  // namespace gnxhost
