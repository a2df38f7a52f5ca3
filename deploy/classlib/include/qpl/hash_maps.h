// QPL::StrStrMap and QPL::StrPtrMap: hash maps keyed by QPL::String. Key lists come in
// bucket order (see string_hash_table.h), which stored configuration text relies on.
#pragma once

#include "qpl/array.h"
#include "qpl/string.h"
#include "qpl/string_hash_table.h"

namespace QPL {

// Keys to copies of string values.
class StrStrMap {
 public:
  StrStrMap() = default;
  StrStrMap(const StrStrMap& other) = default;
  StrStrMap& operator=(const StrStrMap& other);
  virtual ~StrStrMap();

  unsigned int getSize() const { return table_.size(); }
  Array<String> getKeys() const { return table_.keys(); }
  void put(const String& key, const String& value);
  // True and the value when the key is present; value is left alone otherwise.
  bool get(const String& key, String& value) const;
  void remove(const String& key);
  void removeAll();

  unsigned int bucketCount() const { return table_.bucketCount(); }

 private:
  detail::StringHashTable<String> table_;
};

// Keys to untyped pointers. With auto-delete on, a value the map drops (replaced, removed,
// or left at destruction) is freed by the free function when one is set, else its storage
// is released with operator delete (no destructor runs: the map does not know the type).
// A copy shares the pointers, takes the free function and has auto-delete off.
class StrPtrMap {
 public:
  using FreeFunction = void (*)(void*);

  StrPtrMap() = default;
  StrPtrMap(const StrPtrMap& other);
  StrPtrMap& operator=(const StrPtrMap& other);
  virtual ~StrPtrMap();

  unsigned int getSize() const { return table_.size(); }
  Array<String> getKeys() const { return table_.keys(); }
  // Replacing a value by the same pointer frees nothing.
  void put(const String& key, void* value);
  // True and the pointer when present; an absent key sets *value to null. A null value
  // pointer, or a map that has never held an entry, gives false and writes nothing.
  bool get(const String& key, void** value) const;
  void remove(const String& key);
  void removeAll();
  void setAutoDeleteValues(bool on) { auto_delete_ = on; }
  void setFreeValueFunc(FreeFunction function) { free_ = function; }

  unsigned int bucketCount() const { return table_.bucketCount(); }

 private:
  void drop(void* value) const;

  detail::StringHashTable<void*> table_;
  bool auto_delete_ = false;
  FreeFunction free_ = nullptr;
};

}  // namespace QPL
