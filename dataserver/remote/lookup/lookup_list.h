// A lookup list and the table of the live ones. The header, its temporary buffers and its
// result arrays come from the requester heap; a list is freed only through the table, so
// a handle that names no live list is never read through.
#pragma once

#include <cstdint>

#include "qrp/lb.h"

namespace qlbreq::lookup {

inline constexpr uint32_t kEntriesPerBuffer = 20;
// An entry that does not match is marked by this socket address length.
inline constexpr uint32_t kExcluded = 0xFFFFFFFF;

struct ResultBuffer {
  ResultBuffer* next;
  ResultBuffer* previous;
  uint32_t returned;
  uint32_t hits;
  lb__entry_t entries[kEntriesPerBuffer];
};

struct LookupList {
  uint32_t sequence;
  LookupList* self;
  uint32_t bufferCount;
  uint32_t total;
  uint32_t hits;
  char* addresses;  // hits slots, then the annotations' hits slots, in one block
  char* annotations;
  ResultBuffer* firstBuffer;
  ResultBuffer* lastBuffer;
};

// A cleared list with the sequence number, entered in the live table; null without storage.
LookupList* CreateList(uint32_t sequence);
// A cleared buffer appended to the list; null without storage.
ResultBuffer* AddBuffer(LookupList* list);
// Unlinks a buffer of the list and frees it.
void FreeBuffer(LookupList* list, ResultBuffer* buffer);
// The result arrays: slotCount address slots, then slotCount annotation slots; false
// without storage.
bool AllocateResults(LookupList* list, uint32_t slotCount);
// Takes the list out of the live table and frees it with all it holds; nothing when the
// address names no live list.
void DestroyList(const void* list);

}  // namespace qlbreq::lookup
