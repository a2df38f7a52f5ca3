// Symbol tables: 2-3 search trees keyed by byte strings. Keys order by their
// bytes (unsigned, at the first difference), a key that is a prefix of
// another coming first. The table owns copies of its keys and values.
#pragma once

#include <cstdint>

namespace qrp {

struct SymKey {
  const void* bytes;
  uint32_t length;
};

struct SymData {
  const void* value;
  uint32_t length;
};

struct SymNode;

struct SymTable {
  SymNode* root = nullptr;
  uint32_t size = 0;
};

// Negative, 0 or positive as a orders before, equal to or after b.
int SymCompare(const SymKey& a, const SymKey& b);

// Adds a copy of key and value; false (and nothing added) when an equal key
// is already there.
bool SymInsert(SymTable* table, const SymKey& key, const SymData& data);

// Frees every symbol; the table is empty afterwards.
void SymClear(SymTable* table);

// Depth of the tree's leaves, or -1 when they differ (never, for a 2-3 tree).
int SymLeafDepth(const SymTable* table);

}  // namespace qrp

extern "C" {
// The data of the symbol whose key equals key, or null when the table is null
// or holds no such key.
const qrp::SymData* QRPM0_SymFetchData(const qrp::SymTable* table, const qrp::SymKey* key);
}
