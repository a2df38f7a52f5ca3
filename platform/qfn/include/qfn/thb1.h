// Keyed tables of caller-owned entries, ordered by the caller's key comparison.
//
// The table keeps pointers to entries; the caller says how to get an entry's key, how to
// compare two keys and how to delete an entry. Every call is thread-safe. Cursors walk the
// entries in key order; an entry may be deleted while a cursor walks, except the entry the
// cursor returned last.
#pragma once

#include <cstdint>

struct THB1_Table;

typedef int (*THB1_Compare)(const void* key1, const void* key2);  // <0, 0, >0
typedef const void* (*THB1_KeyOf)(const void* entry);
typedef void (*THB1_DeleteEntry)(void* entry);  // may be null

struct THB1_Cursor {
  THB1_Table* table;
  const void* last;  // key of the entry returned last; null before the first
  int started;
};

inline constexpr int THB1_STATUS_DUPLICATE = 1;
inline constexpr int THB1_STATUS_NOTFOUND = 2;
inline constexpr int THB1_STATUS_END = 3;
inline constexpr int THB1_STATUS_BADARG = 4;

extern "C" {

int THB1_Create(THB1_Table** table, THB1_Compare compare, THB1_KeyOf keyOf,
                THB1_DeleteEntry deleteEntry);
// Inserts the entry; THB1_STATUS_DUPLICATE when its key is there (unless replace is
// non-zero: then the old entry is deleted and replaced). work is not used.
int THB1_Insert(THB1_Table* table, void* work, void* entry, int replace);
// 0 and the entry of the key, or THB1_STATUS_NOTFOUND. work is not used.
int THB1_Find(THB1_Table* table, void* work, const void* key, void** entry);
// Removes the entry of the key and deletes it; THB1_STATUS_NOTFOUND when absent.
int THB1_Delete(THB1_Table* table, const void* key);
// Starts a walk from the first key.
int THB1_Reset(THB1_Table* table, THB1_Cursor* cursor);
// 0 and the next entry while entries remain; THB1_STATUS_END after the last.
int THB1_Next(THB1_Cursor* cursor, void** entry);
// Deletes every entry and the table.
int THB1_Destroy(THB1_Table* table);

}  // extern "C"
