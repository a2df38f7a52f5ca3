// The control blocks of the storage spaces and what every kind shares: links, ownership
// records, the operation and space-storage tables, and the sanitizer's view of free
// storage. Control blocks and block headers are in-memory records in the natural 64-bit
// layout; the sizes that follow from them are the constants below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qbsmem/gmm1.h"
#include "qfn/bss1.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Free blocks, block headers and unused segment tails are poisoned; the allocators' own
// walks over them are not instrumented.
#define QBSMEM_UNCHECKED __attribute__((no_sanitize_address))
#define QBSMEM_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define QBSMEM_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define QBSMEM_UNCHECKED
#define QBSMEM_POISON(address, size) ((void)(address), (void)(size))
#define QBSMEM_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace qbsmem {

// A link pair of a circular list with a sentinel; an empty list's head points at itself.
struct Links {
  Links* next;
  Links* previous;
};

QBSMEM_UNCHECKED inline void ListInit(Links* head) { head->next = head->previous = head; }
QBSMEM_UNCHECKED inline bool ListEmpty(const Links* head) { return head->next == head; }
QBSMEM_UNCHECKED inline void ListUnlink(Links* item) {
  item->previous->next = item->next;
  item->next->previous = item->previous;
  item->next = item->previous = item;
}
QBSMEM_UNCHECKED inline void ListPushFront(Links* head, Links* item) {
  item->next = head->next;
  item->previous = head;
  head->next->previous = item;
  head->next = item;
}
QBSMEM_UNCHECKED inline void ListPushBack(Links* head, Links* item) {
  item->previous = head->previous;
  item->next = head;
  head->previous->next = item;
  head->previous = item;
}

// Ownership record: a store's block descriptor, or the record of a block given to an owner.
struct OwnershipRecord {
  Links links;
  void* address;
  uint32_t length;
  uint32_t reserved;
};
inline constexpr uint32_t kOwnershipRecordBytes = sizeof(OwnershipRecord);

struct Space;

// The seven slots of a kind's operation table, in this order.
struct OperationTable {
  int32_t (*allocFrom)(Space* space, uint32_t size, void** address);
  int32_t (*freeTo)(Space* space, void* address);
  int32_t (*remove)(Space* space);
  int32_t (*queryRound)(Space* space, uint32_t size, uint32_t* rounded);
  int32_t (*queryLargest)(Space* space, uint32_t* largest);
  int32_t (*queryAlloc)(Space* space, uint32_t* total);
  int32_t (*queryFree)(Space* space, uint32_t* total);
};

// How child spaces and owners take storage from a space. list: the ownership records of
// the taker, or null.
struct SpaceStorageTable {
  int32_t (*allocSpace)(Space* space, uint32_t length, Links* list, void** address);
  int32_t (*freeSpace)(Space* space, Links* list, void* address);
};

enum Kind : uint32_t { kStore = 0, kArea = 1, kPool = 2, kHeap = 3, kOwner = 4 };

// The common control block that begins every kind's control block.
struct Space {
  Links siblings;
  Links children;
  Space* parent;
  Space* root;
  char eyeCatcher[4];
  const OperationTable* operations;
  const SpaceStorageTable* spaceStorage;
  char name[8];
  int32_t reason;
  uint16_t check;
  uint16_t reserved;
  uint32_t minimum;
  uint32_t maximum;
  uint32_t roundSize;
  int32_t largest;
  uint32_t pageSize;
  uint32_t initFill;
  uint32_t eraseFill;
  uint8_t initByte;
  uint8_t eraseByte;
  uint8_t reservedBytes[2];
  BSS1_Lock lock;
  uint32_t kind;
  GMM1_Handle self;
  GMM1_Handle recordArea;
};

inline Space* SpaceOf(Links* siblings) { return reinterpret_cast<Space*>(siblings); }

// The size of a control block taken from a parent: the smallest multiple of its page size
// that holds at least this many bytes.
inline constexpr uint32_t kMinimumControlBytes = 192;

// Rounds up to a multiple of unit (a power of two); false when the result would not fit
// in 32 bits.
inline bool RoundUp(uint32_t value, uint32_t unit, uint32_t* rounded) {
  uint64_t result = (static_cast<uint64_t>(value) + unit - 1) & ~static_cast<uint64_t>(unit - 1);
  if (result > UINT32_MAX) return false;
  *rounded = static_cast<uint32_t>(result);
  return true;
}
// The power of two at or above value; false above 2^31.
inline bool RoundToPowerOfTwo(uint32_t value, uint32_t* rounded) {
  uint64_t result = 1;
  while (result < value) result <<= 1;
  if (result > 0x80000000u) return false;
  *rounded = static_cast<uint32_t>(result);
  return true;
}

// Fills the common fields of a new child from its parent and links it into the registry of
// live spaces. The control block must be zero-filled.
void InitChild(Space* space, Space* parent, Kind kind, const char eyeCatcher[4],
               const OperationTable* operations, const SpaceStorageTable* spaceStorage,
               const char name[8]);
// Links a made child into its parent's children: areas at the end, the rest in front.
void LinkChild(Space* parent, Space* child, bool atEnd);

// The stored name, or false when the name is null or longer than 8.
bool StoredName(const char* name, uint32_t nameLength, char out[8]);

// The live-space registry: a handle is valid only while its block is live.
void MarkLive(Space* space);
void MarkDead(Space* space);
// The space of a valid handle, or null.
Space* CheckHandle(GMM1_Handle handle);

// Kinds' creators and shared routines.
int32_t DefineStore(void* context, GMM1_GetPages getPages, GMM1_FreePages freePages,
                    const char name[8], uint32_t sizeLimit, GMM1_Handle* handle, int32_t* reason);
int32_t CreateArea(Space* parent, const char name[8], uint32_t minimum, uint32_t maximum,
                   GMM1_Handle* handle);
int32_t CreateHeap(Space* parent, const char name[8], uint32_t heapSize, GMM1_Handle* handle);
int32_t CreatePool(Space* parent, const char name[8], uint32_t total, uint32_t smallest,
                   uint32_t largest, GMM1_Handle* handle);
int32_t CreateOwner(Space* parent, const char name[8], GMM1_Handle* handle);

int32_t QueryRoundCommon(Space* space, uint32_t size, uint32_t* rounded);
int32_t QueryLargestCommon(Space* space, uint32_t* largest);

// Allocation and release on a space through its handle, as a kind does on its root store
// or record area.
int32_t Allocate(const GMM1_Handle& handle, uint32_t size, void** address);
int32_t Release(const GMM1_Handle& handle, void* address);

}  // namespace qbsmem
