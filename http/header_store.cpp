// The header store of a message: one block, entries from the front, values from the back.
#include <cstdlib>
#include <cstring>

#include "message.h"
#include "status_table.h"

namespace qwb {

// Keeps headers in one growing block, with entry records filling it from the front and
// NUL-terminated values from the back. Entries of one code are linked newest first by index, and
// -1 ends the chain, so a lookup walks only its own code. StoreInit comes first, since the other
// calls rely on the block pointer and chains it sets. A found value is a view into the block,
// which StoreFree or a growing StoreAdd releases.
void StoreInit(QWB0_store_s* store) {
  store->block = nullptr;
  store->size = 0;
  store->count = 0;
  store->value_bytes = 0;
  for (auto& chain : store->chains) {
    chain.count = 0;
    chain.latest = -1;
  }
}

void StoreFree(QWB0_store_s* store) {
  // Only the chains of the stored entries moved since the store was set up.
  for (uint32_t i = 0; i < store->count; ++i) {
    // The codes are read from entries inside the block, so this comes before the free.
    auto& chain = store->chains[StoreEntries(store)[i].code];
    chain.count = 0;
    chain.latest = -1;
  }
  free(store->block);
  store->block = nullptr;
  store->size = 0;
  store->count = 0;
  store->value_bytes = 0;
}

QWB1_stc_t StoreAdd(QWB0_store_s* store, uint32_t code, const char* value, uint32_t length) {
  if (code >= kHeaderCount) return QWB1_STC_HEADERCODEINVALID;
  uint64_t needed = uint64_t{store->count + 1} * sizeof(StoreEntry) + store->value_bytes + length + 1;
  if (needed > store->size) {
    // Grown to the required size plus some room, in steps of 1024 bytes.
    uint64_t grown = (uint64_t{store->count} * sizeof(StoreEntry) + store->value_bytes + length + 17 +
                      1023) / 1024 * 1024;
    // An empty store taking a 3-byte value gets (3 + 17 + 1023) / 1024 * 1024 = 1024 bytes.
    // Failing here or at the allocation leaves the store unchanged.
    if (grown > 0x7FFFFFFF) return QWB1_STC_NOMEMORY;
    auto* block = static_cast<uint8_t*>(malloc(grown));
    if (block == nullptr) return QWB1_STC_NOMEMORY;
    if (store->block) {
      memcpy(block, store->block, store->count * sizeof(StoreEntry));
      // Values keep their distance from the block's end.
      memcpy(block + grown - store->value_bytes, store->block + store->size - store->value_bytes,
             store->value_bytes);
      free(store->block);
    }
    store->block = block;
    store->size = static_cast<uint32_t>(grown);
  }
  // The new total is also the value's distance from the block's end: a first value of 3 bytes lies
  // at distance 4, terminator included.
  store->value_bytes += length + 1;
  uint8_t* at = store->block + store->size - store->value_bytes;
  if (length) memcpy(at, value, length);
  at[length] = '\0';
  StoreEntry entry{code, store->value_bytes, length, store->chains[code].latest};
  memcpy(store->block + store->count * sizeof(StoreEntry), &entry, sizeof entry);
  // The entry's index is the count before it is raised.
  store->chains[code].latest = static_cast<int32_t>(store->count);
  ++store->chains[code].count;
  ++store->count;
  return QWB1_STC_OK;
}

bool StoreGet(const QWB0_store_s* store, uint32_t code, uint32_t index, std::string_view* value) {
  if (code >= kHeaderCount || store->block == nullptr) return false;
  int32_t at = store->chains[code].latest;
  // Index 0 stays at the latest value; one past the oldest runs into -1.
  while (at >= 0 && index > 0) {
    at = StoreEntries(store)[at].previous;
    --index;
  }
  if (at < 0) return false;
  *value = StoreValue(store, StoreEntries(store)[at]);
  return true;
}

}  // namespace qwb

extern "C" QWB1_stc_t QWB1_GetHeader(const QWB1_headers_t* headers, QWB1_hdr_t code,
                                     uint32_t index, const char** value, uint32_t* length) {
  std::string_view found;
  if (headers == nullptr || !qwb::StoreGet(headers, code, index, &found)) {
    if (value) *value = nullptr;
    if (length) *length = 0;
    return QWB1_STC_HEADERNOTFOUND;
  }
  if (value) *value = found.data();
  if (length) *length = static_cast<uint32_t>(found.size());
  return QWB1_STC_OK;
}
