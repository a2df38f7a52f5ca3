// A string-keyed chained hash table of untyped pointers. It stores the caller's key and
// value pointers and frees neither; it does not lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace gnxhost {

class StringHashtableIterator;

class StringHashtable {
 public:
  using ForEachCallback = void (*)(const char* key, void* value, void* user_data);

  StringHashtable();
  // Starts at 32 buckets and doubles while the count is below requested.
  explicit StringHashtable(int32_t requested);
  virtual ~StringHashtable();
  StringHashtable(const StringHashtable&) = delete;
  StringHashtable& operator=(const StringHashtable&) = delete;

  // Inserts, or replaces the value of an equal key (the first key pointer stays); true
  // when it replaced one.
  bool put(const char* key, void* value);
  void* get(const char* key) const;
  bool containsKey(const char* key) const;
  // Unlinks the entry and returns its value (null when absent); *out_key receives the
  // table's key pointer so that the caller can free it (null when absent).
  void* remove(const char* key, const char** out_key = nullptr);
  // Buckets in index order, each chain from its head.
  void forEach(ForEachCallback callback, void* user_data) const;
  void removeAll();
  StringHashtableIterator elements() const;

  int32_t size() const { return count_; }
  int32_t bucketCount() const { return static_cast<int32_t>(buckets_.size()); }

  // forEach callback for an owner that allocated keys and values with malloc/strdup.
  static void freeKeyAndValue(const char* key, void* value, void* user_data);

  // The hash of a key: h = h * 33 + c from 5381, bytes taken as signed.
  static uint32_t hash(const char* key);
  // The hash of text that follows what gave h, so that a key's first part is hashed once
  // for many keys: hash("ab") is hashFrom(hash("a"), "b").
  static uint32_t hashFrom(uint32_t h, const char* text);
  // The value of the key that is first and then second, given that key's hash; null when
  // absent. Finds such a key without joining the two texts.
  void* getJoined(uint32_t hash, std::string_view first, const char* second) const;
  // The same of a text that need not end in a NUL.
  static uint32_t hash(std::string_view key);

 private:
  friend class StringHashtableIterator;
  struct Entry {
    std::unique_ptr<Entry> next;
    uint32_t hash;
    const char* key;
    void* value;
  };
  Entry* find(const char* key) const;
  void grow();
  static void clearChain(std::unique_ptr<Entry>& head);

  int32_t count_ = 0;
  int32_t threshold_ = 0;
  std::vector<std::unique_ptr<Entry>> buckets_;
};

// Usage: while hasMoreElements, setToNext, then getKey and getValue. The table must not
// change while an iterator is in use.
class StringHashtableIterator {
 public:
  explicit StringHashtableIterator(const StringHashtable* table) : table_(table) {}
  virtual ~StringHashtableIterator() = default;
  StringHashtableIterator(const StringHashtableIterator&) = default;
  StringHashtableIterator& operator=(const StringHashtableIterator&) = default;

  bool hasMoreElements() const;
  void setToNext();
  const char* getKey() const;
  void* getValue() const;

 private:
  const StringHashtable* table_;
  int32_t bucket_ = -1;
  const StringHashtable::Entry* current_ = nullptr;
};

}  // namespace gnxhost
