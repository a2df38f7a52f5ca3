// Keyed tables: entries ordered by their keys, which live inside the entries.
#include <map>
#include <mutex>

#include "qfn/thb1.h"

namespace {

// Keeps the caller's entries in an ordered map whose keys are pointers into the entries
// themselves, compared by the caller's function. Insert, Find, Delete and Next hold the table's
// lock while they use the map; the callback for a replaced or deleted entry runs after the lock is
// released. A cursor set by Reset walks the entries in key order, one for each Next.
struct KeyLess {
  THB1_Compare compare;
  bool operator()(const void* a, const void* b) const { return compare(a, b) < 0; }
};

}  // namespace

struct THB1_Table {
  THB1_Compare compare;
  THB1_KeyOf keyOf;
  THB1_DeleteEntry deleteEntry;
  std::mutex lock;
  std::map<const void*, void*, KeyLess> entries;  // key (inside the entry) -> entry

  THB1_Table(THB1_Compare c, THB1_KeyOf k, THB1_DeleteEntry d)
      : compare(c), keyOf(k), deleteEntry(d), entries(KeyLess{c}) {}
};

extern "C" int THB1_Create(THB1_Table** table, THB1_Compare compare, THB1_KeyOf keyOf,
                           THB1_DeleteEntry deleteEntry) {
  // deleteEntry may be null: entries that leave the table are then the caller's to free.
  if (!table || !compare || !keyOf) return THB1_STATUS_BADARG;
  *table = new THB1_Table(compare, keyOf, deleteEntry);
  return 0;
}

extern "C" int THB1_Insert(THB1_Table* table, void* work, void* entry, int replace) {
  if (!table || !entry) return THB1_STATUS_BADARG;
  void* old = nullptr;
  {
    std::lock_guard<std::mutex> hold(table->lock);
    const void* key = table->keyOf(entry);
    auto it = table->entries.find(key);
    if (it != table->entries.end()) {
      // The table is unchanged and the new entry stays with the caller.
      if (!replace) return THB1_STATUS_DUPLICATE;
      old = it->second;
      table->entries.erase(it);  // the stored key points into the old entry
    }
    table->entries.emplace(key, entry);
  }
  // Called outside the lock, which is not recursive, so the callback may use the table. Putting
  // the same entry in again must not delete it.
  if (old && old != entry && table->deleteEntry) table->deleteEntry(old);
  return 0;
}

extern "C" int THB1_Find(THB1_Table* table, void* work, const void* key, void** entry) {
  if (!table || !key) return THB1_STATUS_BADARG;
  std::lock_guard<std::mutex> hold(table->lock);
  auto it = table->entries.find(key);
  if (it == table->entries.end()) return THB1_STATUS_NOTFOUND;
  if (entry) *entry = it->second;
  return 0;
}

extern "C" int THB1_Delete(THB1_Table* table, const void* key) {
  if (!table || !key) return THB1_STATUS_BADARG;
  void* gone;
  {
    std::lock_guard<std::mutex> hold(table->lock);
    auto it = table->entries.find(key);
    if (it == table->entries.end()) return THB1_STATUS_NOTFOUND;
    gone = it->second;
    table->entries.erase(it);
  }
  if (table->deleteEntry) table->deleteEntry(gone);
  return 0;
}

extern "C" int THB1_Reset(THB1_Table* table, THB1_Cursor* cursor) {
  if (!table || !cursor) return THB1_STATUS_BADARG;
  *cursor = THB1_Cursor{table, nullptr, 0};
  return 0;
}

extern "C" int THB1_Next(THB1_Cursor* cursor, void** entry) {
  if (!cursor || !cursor->table) return THB1_STATUS_BADARG;
  THB1_Table* table = cursor->table;
  std::lock_guard<std::mutex> hold(table->lock);
  // Going on by key instead of by iterator lets the table grow between calls: after 3 in 1, 3, 5,
  // a 4 put in meanwhile comes next.
  auto it = cursor->started ? table->entries.upper_bound(cursor->last) : table->entries.begin();
  if (it == table->entries.end()) return THB1_STATUS_END;
  cursor->started = 1;
  cursor->last = it->first;
  if (entry) *entry = it->second;
  return 0;
}

// No lock is taken, so no other thread may be using the table by now.
extern "C" int THB1_Destroy(THB1_Table* table) {
  if (!table) return THB1_STATUS_BADARG;
  if (table->deleteEntry)
    for (auto& [key, entry] : table->entries) table->deleteEntry(entry);
  delete table;
  return 0;
}
