// The chained hash table behind QPL::StrStrMap and QPL::StrPtrMap (not used directly).
//
// Its layout decides the order of key lists, which stored configuration text depends on:
// hash h = h * 33 + unit over the key's units (32-bit, wrapping), taken modulo 0x7FFFFFFF;
// bucket = hash % bucket count; 11 buckets to start with, a load factor of 0.75, and a
// rehash to 2n + 1 buckets that walks the old buckets from the last to the first and links
// each entry at the head of its new bucket. New keys go to the head of their bucket.
#pragma once

#include <memory>
#include <utility>

#include "qpl/array.h"
#include "qpl/string.h"

namespace QPL::detail {

template <typename V>
class StringHashTable {
 public:
  StringHashTable() = default;
  StringHashTable(const StringHashTable& other) { copyFrom(other); }
  StringHashTable& operator=(const StringHashTable& other) = delete;

  // Replaces this table's entries and settings by a copy of other's. Each dropped value
  // is handed to drop first.
  template <typename Drop>
  void assignFrom(const StringHashTable& other, Drop drop) {
    if (this == &other) return;
    removeAll(drop);
    copyFrom(other);
  }

  static unsigned int hashCode(const String& key) {
    uint32_t h = 0;
    for (unsigned int i = 0; i < key.length(); ++i) h = h * 33 + key.getData()[i];
    return h % 0x7FFFFFFFu;
  }

  unsigned int size() const { return count_; }
  bool hasTable() const { return table_ != nullptr; }
  unsigned int bucketCount() const { return buckets_; }
  unsigned int threshold() const { return threshold_; }

  // Stores value under key. For an existing key the old value is handed to replaced
  // (with the new one) and then overwritten.
  template <typename Replaced>
  void put(const String& key, const V& value, Replaced replaced) {
    if (!table_) table_ = newTable(buckets_);
    unsigned int hash = hashCode(key);
    if (Entry* entry = find(key, hash)) {
      replaced(entry->value, value);
      entry->value = value;
      return;
    }
    if (count_ >= threshold_) rehash();
    auto entry = std::make_unique<Entry>(Entry{hash, key, value, nullptr});
    std::unique_ptr<Entry>& head = table_[bucketOf(hash)];
    entry->next = std::move(head);
    head = std::move(entry);
    ++count_;
  }

  const V* get(const String& key) const {
    if (!table_) return nullptr;
    const Entry* entry = const_cast<StringHashTable*>(this)->find(key, hashCode(key));
    return entry ? &entry->value : nullptr;
  }

  template <typename Drop>
  void remove(const String& key, Drop drop) {
    if (!table_) return;
    unsigned int hash = hashCode(key);
    for (std::unique_ptr<Entry>* link = &table_[bucketOf(hash)]; *link; link = &(*link)->next) {
      if ((*link)->hash == hash && (*link)->key == key) {
        std::unique_ptr<Entry> gone = std::move(*link);
        *link = std::move(gone->next);
        --count_;
        drop(gone->value);
        return;
      }
    }
  }

  // Drops every entry and the table; the bucket count and threshold stay.
  template <typename Drop>
  void removeAll(Drop drop) {
    if (!table_) return;
    for (unsigned int b = 0; b < buckets_; ++b) {
      std::unique_ptr<Entry> entry = std::move(table_[b]);
      while (entry) {
        drop(entry->value);
        entry = std::move(entry->next);  // unlinks one by one: no deep recursion
      }
    }
    table_.reset();
    count_ = 0;
  }

  // Buckets in index order, each chain from its head.
  template <typename Visit>
  void forEach(Visit visit) const {
    if (!table_) return;
    for (unsigned int b = 0; b < buckets_; ++b)
      for (const Entry* e = table_[b].get(); e; e = e->next.get()) visit(e->key, e->value);
  }

  Array<String> keys() const {
    Array<String> names;
    forEach([&](const String& key, const V&) { names.append(key); });
    return names;
  }

  ~StringHashTable() {
    removeAll([](V&) {});
  }

 private:
  struct Entry {
    unsigned int hash;
    String key;
    V value;
    std::unique_ptr<Entry> next;
  };
  using Table = std::unique_ptr<std::unique_ptr<Entry>[]>;

  static Table newTable(unsigned int n) { return Table(new std::unique_ptr<Entry>[n]); }
  unsigned int bucketOf(unsigned int hash) const { return (hash & 0x7FFFFFFFu) % buckets_; }

  Entry* find(const String& key, unsigned int hash) {
    for (Entry* e = table_[bucketOf(hash)].get(); e; e = e->next.get())
      if (e->hash == hash && e->key == key) return e;
    return nullptr;
  }

  void rehash() {
    unsigned int old_buckets = buckets_;
    Table old = std::move(table_);
    buckets_ = old_buckets * 2 + 1;
    threshold_ = static_cast<unsigned int>(buckets_ * kLoadFactor);
    table_ = newTable(buckets_);
    for (unsigned int b = old_buckets; b > 0; --b) {
      std::unique_ptr<Entry> entry = std::move(old[b - 1]);
      while (entry) {
        std::unique_ptr<Entry> rest = std::move(entry->next);
        std::unique_ptr<Entry>& head = table_[bucketOf(entry->hash)];
        entry->next = std::move(head);
        head = std::move(entry);
        entry = std::move(rest);
      }
    }
  }

  void copyFrom(const StringHashTable& other) {
    buckets_ = other.buckets_;
    threshold_ = other.threshold_;
    count_ = 0;
    if (!other.table_) return;
    table_ = newTable(buckets_);
    other.forEach([&](const String& key, const V& value) { put(key, value, [](V&, const V&) {}); });
  }

  static constexpr float kLoadFactor = 0.75f;
  Table table_;
  unsigned int buckets_ = 11;
  unsigned int threshold_ = 8;
  unsigned int count_ = 0;
};

}  // namespace QPL::detail
