// QPL::StrStrMap and QPL::StrPtrMap over the shared chained table.
#include "qpl/hash_maps.h"

#include <new>

namespace QPL {

// ---- StrStrMap --------------------------------------------------------------------------

StrStrMap& StrStrMap::operator=(const StrStrMap& other) {
  // The values are Strings, which release their own storage, so the callbacks in this class have
  // nothing to do.
  table_.assignFrom(other.table_, [](String&) {});
  return *this;
}

StrStrMap::~StrStrMap() = default;

void StrStrMap::put(const String& key, const String& value) {
  table_.put(key, value, [](String&, const String&) {});
}

// When the key is missing, value keeps what it held before.
bool StrStrMap::get(const String& key, String& value) const {
  const String* found = table_.get(key);
  if (!found) return false;
  value = *found;
  return true;
}

void StrStrMap::remove(const String& key) {
  table_.remove(key, [](String&) {});
}

void StrStrMap::removeAll() {
  table_.removeAll([](String&) {});
}

// ---- StrPtrMap --------------------------------------------------------------------------

StrPtrMap::StrPtrMap(const StrPtrMap& other) : table_(other.table_), free_(other.free_) {}

StrPtrMap& StrPtrMap::operator=(const StrPtrMap& other) {
  if (this == &other) return *this;
  // The old values are dropped under this map's own rules, so free_ may change only afterwards.
  table_.assignFrom(other.table_, [this](void*& value) { drop(value); });
  free_ = other.free_;
  // Both maps now hold the same pointers; with automatic deletion on here as well, a value could
  // be freed twice.
  auto_delete_ = false;
  return *this;
}

StrPtrMap::~StrPtrMap() { removeAll(); }

void StrPtrMap::drop(void* value) const {
  if (!auto_delete_ || !value) return;
  if (free_)
    free_(value);
  else
    ::operator delete(value);
}

void StrPtrMap::put(const String& key, void* value) {
  table_.put(key, value, [this](void*& old, void* const& replacement) {
    // Putting the same pointer again must not free it, as the map would go on holding it.
    if (old != replacement) drop(old);
  });
}

bool StrPtrMap::get(const String& key, void** value) const {
  // Before the map has a table, *value is left untouched; after that, a missing key sets it to
  // null.
  if (!value || !table_.hasTable()) return false;
  void* const* found = table_.get(key);
  if (!found) {
    *value = nullptr;
    return false;
  }
  *value = *found;
  return true;
}

void StrPtrMap::remove(const String& key) {
  table_.remove(key, [this](void*& value) { drop(value); });
}

void StrPtrMap::removeAll() {
  table_.removeAll([this](void*& value) { drop(value); });
}

}  // namespace QPL
