// Host handles: the numbers the engine gives the tables and sources that go online with
// an in-process collector, each with the names and value buffers of the source's
// accessible attributes. The row path makes and reads them; release frees them.
#pragma once

#include <cstdint>

struct DP_Anchor;
struct ApplicationEntry;
struct TableEntry;
struct SourceEntry;

inline constexpr int kGNXhandleSlots = 127;

struct GNXhandleEntry {
  GNXhandleEntry* pNext;
  uint32_t GNXhandle;  // never 0
  ApplicationEntry* AEptr;
  TableEntry* TEptr;
  SourceEntry* SEptr;
  char* attrNameArray[kGNXhandleSlots];    // name copies, from slot 0 without gaps
  char* attrValueArray[kGNXhandleSlots];   // the value buffer of each slot
  int32_t attrValueSize[kGNXhandleSlots];  // bytes of each value buffer
};

// Frees the entry carrying the handle, or with handle 0 every entry of the chain; 1.
int QAVP_FreeGNXhandleEntry(DP_Anchor* anchor, uint32_t handle);
// Frees the names and value buffers of an entry, not the entry; 1.
int QAVP_FreeGNXhandleArrays(GNXhandleEntry* entry);
