// A view of one node block in a pool buffer: reads and writes the header fields and the
// entries of format.h. It owns nothing; the caller holds the buffer pinned.
#pragma once

#include <cstdint>
#include <cstring>

#include "btree/format.h"
#include "qfn/bytes.h"

namespace qbsfiles::btree {

class Node {
 public:
  Node(uint8_t* data, uint32_t blksize) : data_(data), blksize_(blksize) {}

  uint8_t* data() const { return data_; }
  uint32_t blksize() const { return blksize_; }

  int32_t low_path() const { return Get32(kNodeLowPath); }
  uint32_t left() const { return GetU32(kNodeLeft); }
  uint32_t right() const { return GetU32(kNodeRight); }
  int32_t key_cnt() const { return Get32(kNodeKeyCnt); }
  uint32_t heap_end() const { return GetU32(kNodeHeapEnd); }
  void set_low_path(int32_t value) { Set32(kNodeLowPath, static_cast<uint32_t>(value)); }
  void set_left(uint32_t value) { Set32(kNodeLeft, value); }
  void set_right(uint32_t value) { Set32(kNodeRight, value); }
  void set_key_cnt(int32_t value) { Set32(kNodeKeyCnt, static_cast<uint32_t>(value)); }
  void set_heap_end(uint32_t value) { Set32(kNodeHeapEnd, value); }

  bool is_leaf() const { return low_path() == kLeafLowPath; }
  bool is_unused() const { return low_path() == kUnusedLowPath; }
  uint32_t entry_size() const { return is_leaf() ? kLeafEntrySize : kInteriorEntrySize; }
  // The number of entries, 0 for an interior node without a child.
  int32_t entries() const { return key_cnt() < 0 ? 0 : key_cnt(); }

  size_t EntryAt(int32_t index) const {
    return kNodeHeaderSize + static_cast<size_t>(index) * entry_size();
  }
  uint32_t key_offset(int32_t i) const { return GetU32(EntryAt(i) + kEntryKeyOffset); }
  uint32_t key_length(int32_t i) const { return GetU32(EntryAt(i) + kEntryKeyLength); }
  int32_t item(int32_t i) const { return Get32(EntryAt(i) + kEntryItem); }
  uint32_t child(int32_t i) const { return GetU32(EntryAt(i) + kEntryChild); }
  const uint8_t* key(int32_t i) const { return data_ + key_offset(i); }
  void set_key_offset(int32_t i, uint32_t value) { Set32(EntryAt(i) + kEntryKeyOffset, value); }
  void set_key_length(int32_t i, uint32_t value) { Set32(EntryAt(i) + kEntryKeyLength, value); }
  void set_item(int32_t i, int32_t value) {
    Set32(EntryAt(i) + kEntryItem, static_cast<uint32_t>(value));
  }
  void set_child(int32_t i, uint32_t value) { Set32(EntryAt(i) + kEntryChild, value); }

  // The child at a position of an interior node: the low path at -1, else entry i's.
  uint32_t child_at(int32_t position) const {
    return position < 0 ? static_cast<uint32_t>(low_path()) : child(position);
  }

  // heap_end - 20 - entries x entry size.
  int64_t free_space() const {
    return static_cast<int64_t>(heap_end()) - kNodeHeaderSize -
           static_cast<int64_t>(key_cnt()) * entry_size();
  }

  // Two entries share their key bytes when they have the same offset.
  bool shares(int32_t a, int32_t b) const { return key_offset(a) == key_offset(b); }

  // Key bytes moved within the heap take the offsets of their entries along: adds add (mod
  // 2^32, so a move down is an add of its negation) to every key offset below below of the
  // entries from .. to - 1 but skip.
  void MoveKeyOffsets(int32_t from, int32_t to, int32_t skip, uint32_t below, uint32_t add) {
    const uint32_t size = entry_size();
    uint8_t* entry = data_ + EntryAt(from);
    for (int32_t i = from; i < to; ++i, entry += size) {
      const uint32_t offset = qfn::LoadLE32(entry + kEntryKeyOffset);
      if (offset < below && i != skip) qfn::StoreLE32(entry + kEntryKeyOffset, offset + add);
    }
  }

 private:
  int32_t Get32(size_t at) const { return static_cast<int32_t>(qfn::LoadLE32(data_ + at)); }
  uint32_t GetU32(size_t at) const { return qfn::LoadLE32(data_ + at); }
  void Set32(size_t at, uint32_t value) { qfn::StoreLE32(data_ + at, value); }

  uint8_t* data_;
  uint32_t blksize_;
};

// Two keys are byte-equal: the only case in which neighbouring entries share key bytes.
inline bool SameBytes(const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length) {
  return a_length == b_length && (a_length == 0 || std::memcmp(a, b, a_length) == 0);
}

}  // namespace qbsfiles::btree
