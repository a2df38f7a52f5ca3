// The store's control page: the control block, then block descriptors to its end.
#pragma once

#include "space.h"

namespace qbsmem {

struct Store {
  Space common;           // its record area is the store's "OQEAREA"
  GMM1_Handle ownerArea;  // "OCSAREA": where owners' control blocks come from
  Links blocks;           // descriptors of the blocks given out by the store's AllocFrom
  Links unusedList;       // never filled: the store's QueryFree reports its sum
  Links freeDescriptors;
  Links descriptorPages;
  void* context;
  GMM1_GetPages getPages;
  GMM1_FreePages freePages;
};

inline constexpr uint32_t kStorePage = 4096;
inline constexpr uint32_t kStoreControlBytes = (sizeof(Store) + 15) / 16 * 16;
inline constexpr uint32_t kDescriptorsPerControlPage =
    (kStorePage - kStoreControlBytes) / kOwnershipRecordBytes;
// A descriptor page's first descriptor describes the page itself.
inline constexpr uint32_t kDescriptorsPerPage = kStorePage / kOwnershipRecordBytes;

int32_t StoreAllocSpace(Space* space, uint32_t length, Links* list, void** address);
int32_t StoreFreeSpace(Space* space, Links* list, void* address);

}  // namespace qbsmem
