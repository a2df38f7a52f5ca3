// The slots of one block by name. It iterates in the order a StringHashtable of the same
// names does (64 buckets doubling past three quarters full, buckets in index order, each
// chain from its head), which is the order of the slots in the MDL text, but keeps its
// entries in flat vectors in the configuration's memory instead of one heap node each.
//
// Up to 48 names (the most 64 buckets hold before they double) the entries are kept in
// that order in one small vector, without buckets; the 49th name builds the buckets.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string_view>

#include "arena_array.h"
#include "gnxhost_runtime/string_hashtable.h"
#include "ujx_slot.h"

namespace gnxhost {

class SlotTable {
 public:
  SlotTable() = default;

  // Puts the slot under its name; the slot of an equal name keeps its place and is
  // replaced (the table does not own the slots). What the table grows by comes from the
  // arena, the same one on every call.
  void put(UJXSlot* slot, std::pmr::monotonic_buffer_resource* arena) {
    std::string_view name = slot->NameText();
    uint32_t hash = StringHashtable::hash(name);
    if (int32_t at = find(hash, name); at != kNone) {
      entries_[static_cast<size_t>(at)].slot = slot;
      return;
    }
    if (heads_.empty()) {
      if (entries_.size() < kFirstBuckets * 3 / 4) {
        putInOrder(Entry{hash, kNone, slot}, arena);
        return;
      }
      buildBuckets(arena);
    }
    int32_t& head = heads_[hash & (heads_.size() - 1)];
    entries_.push_back(Entry{hash, head, slot}, arena);
    head = static_cast<int32_t>(entries_.size() - 1);
    if (entries_.size() > heads_.size() * 3 / 4) grow(arena);
  }

  UJXSlot* get(std::string_view name) const { return get(StringHashtable::hash(name), name); }
  // With the name's hash already known.
  UJXSlot* get(uint32_t hash, std::string_view name) const {
    int32_t at = find(hash, name);
    return at == kNone ? nullptr : entries_[static_cast<size_t>(at)].slot;
  }

  // Calls visit(slot, hash) for every slot in the iteration order.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    if (heads_.empty()) {
      for (const Entry& entry : entries_) visit(entry.slot, entry.hash);
      return;
    }
    for (int32_t head : heads_)
      for (int32_t at = head; at != kNone; at = entries_[static_cast<size_t>(at)].next)
        visit(entries_[static_cast<size_t>(at)].slot, entries_[static_cast<size_t>(at)].hash);
  }

  size_t size() const { return entries_.size(); }

  void PrefetchEntries() const {
    if (heads_.empty() && !entries_.empty()) __builtin_prefetch(entries_.data());
  }
  void PrefetchSlots() const {
    if (heads_.empty())
      for (const Entry& entry : entries_) __builtin_prefetch(entry.slot);
  }

 private:
  static constexpr int32_t kNone = -1;
  static constexpr uint32_t kFirstBuckets = 64;  // a StringHashtable's default

  struct Entry {
    uint32_t hash;
    int32_t next;  // the next entry of the chain, or kNone (and unused without buckets)
    UJXSlot* slot;
  };

  // The index of the entry of that name, or kNone.
  int32_t find(uint32_t hash, std::string_view name) const {
    if (heads_.empty()) {
      for (size_t at = 0; at < entries_.size(); ++at)
        if (entries_[at].hash == hash && name == entries_[at].slot->NameText())
          return static_cast<int32_t>(at);
      return kNone;
    }
    int32_t at = heads_[hash & (heads_.size() - 1)];
    while (at != kNone) {
      const Entry& entry = entries_[static_cast<size_t>(at)];
      if (entry.hash == hash && name == entry.slot->NameText()) break;
      at = entry.next;
    }
    return at;
  }

  // A new name goes to the head of its bucket: before every entry of its bucket and of
  // the buckets after it.
  void putInOrder(const Entry& entry, std::pmr::monotonic_buffer_resource* arena) {
    uint32_t bucket = entry.hash & (kFirstBuckets - 1);
    size_t at = 0;
    while (at < entries_.size() && (entries_[at].hash & (kFirstBuckets - 1)) < bucket) ++at;
    entries_.insert(at, entry, arena);
  }

  // The 64 buckets of the entries kept in order: each chain in that order.
  void buildBuckets(std::pmr::monotonic_buffer_resource* arena) {
    heads_.assign(kFirstBuckets, kNone, arena);
    for (size_t at = entries_.size(); at-- > 0;) {
      int32_t& head = heads_[entries_[at].hash & (kFirstBuckets - 1)];
      entries_[at].next = head;
      head = static_cast<int32_t>(at);
    }
  }

  // Twice the buckets; each old chain is walked from its head and every entry pushed onto
  // the head of its new chain, as StringHashtable::grow does, so the order stays its.
  void grow(std::pmr::monotonic_buffer_resource* arena) {
    ArenaArray<int32_t> old;
    old.swap(heads_);
    heads_.assign(old.size() * 2, kNone, arena);
    for (int32_t head : old) {
      for (int32_t at = head; at != kNone;) {
        Entry& entry = entries_[static_cast<size_t>(at)];
        int32_t next = entry.next;
        int32_t& target = heads_[entry.hash & (heads_.size() - 1)];
        entry.next = target;
        target = at;
        at = next;
      }
    }
  }

  ArenaArray<Entry> entries_;
  ArenaArray<int32_t> heads_;  // the first entry of each bucket's chain, or kNone
};

}  // namespace gnxhost
