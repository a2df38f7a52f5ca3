// Storage spaces: named stores, areas, heaps, pools and owners that hand out storage
// instead of the C run time's heap, and the process's default store.
//
// Spaces form a tree whose root is a store. Every call answers a status (GMM1_STATUS_*);
// a call that refuses records its reason (GMM1_REASON_*) in the space, which
// GMM1_DiagnoseSpace reports. Storage given out by a space is freed through that space.
#pragma once

#include <cstddef>
#include <cstdint>

// A space handle: the space's check number and the address of its control block. The
// null handle (all zero) is what a failed create stores.
struct GMM1_Handle {
  uint16_t check;
  uint16_t reserved;
  void* space;
};

// Statuses.
inline constexpr int32_t GMM1_STATUS_DONE = 0;
inline constexpr int32_t GMM1_STATUS_REFUSED = 1;
inline constexpr int32_t GMM1_STATUS_BAD_HANDLE = 2;
inline constexpr int32_t GMM1_STATUS_ALREADY_SAVED = 4;
inline constexpr int32_t GMM1_STATUS_NOT_SAVED = 5;
inline constexpr int32_t GMM1_STATUS_NO_STORAGE = 7;
inline constexpr int32_t GMM1_STATUS_NO_REGISTRY = 8;
inline constexpr int32_t GMM1_STATUS_NO_ROUTINE = 9;

// Reasons.
inline constexpr int32_t GMM1_REASON_NONE = 0;
inline constexpr int32_t GMM1_REASON_NULL_ARGUMENT = 13;
inline constexpr int32_t GMM1_REASON_BAD_HEAP_NAME = 17;
inline constexpr int32_t GMM1_REASON_TOO_SMALL = 23;
inline constexpr int32_t GMM1_REASON_TOO_LARGE = 24;
inline constexpr int32_t GMM1_REASON_FAILED = 26;
inline constexpr int32_t GMM1_REASON_NOT_SAVED = 28;
inline constexpr int32_t GMM1_REASON_ALREADY_SAVED = 34;
inline constexpr int32_t GMM1_REASON_POOL_EMPTY = 35;
inline constexpr int32_t GMM1_REASON_NOT_GIVEN_OUT = 36;
inline constexpr int32_t GMM1_REASON_NO_STORE_AREAS = 40;
inline constexpr int32_t GMM1_REASON_NO_CONTROL_PAGE = 41;
inline constexpr int32_t GMM1_REASON_NO_REGISTRY = 48;
inline constexpr int32_t GMM1_REASON_BAD_NAME = 55;

// Page routines of a store: get (context, size, address output) answers 0 when done;
// free (context, size, address) gives the pages back.
using GMM1_GetPages = int32_t (*)(void* context, uint32_t size, void** address);
using GMM1_FreePages = int32_t (*)(void* context, uint32_t size, void* address);

extern "C" {

// Names: not null, at most 8 characters; length 0 means a NUL-terminated name.
int32_t GMM1_DefineStore(void* context, GMM1_GetPages getPages, GMM1_FreePages freePages,
                         const char* name, uint32_t nameLength, uint32_t sizeLimit,
                         GMM1_Handle* handle, int32_t* reason);
int32_t GMM1_CreateStore(uint32_t reserved, const char* name, uint32_t nameLength,
                         uint32_t sizeLimit, GMM1_Handle* handle, int32_t* reason);
int32_t GMM1_CreateArea(GMM1_Handle parent, const char* name, uint32_t nameLength, uint32_t minimum,
                        uint32_t maximum, GMM1_Handle* handle);
int32_t GMM1_CreateHeap(GMM1_Handle parent, const char* name, uint32_t nameLength,
                        uint32_t heapSize, GMM1_Handle* handle);
int32_t GMM1_CreatePool(GMM1_Handle parent, const char* name, uint32_t nameLength, uint32_t total,
                        uint32_t smallest, uint32_t largest, GMM1_Handle* handle);
int32_t GMM1_CreateOwner(GMM1_Handle parent, const char* name, uint32_t nameLength,
                         GMM1_Handle* handle);

int32_t GMM1_AllocateStorage(GMM1_Handle handle, uint32_t size, void** address);
int32_t GMM1_FreeStorage(GMM1_Handle handle, void* address);
// Destroys the space and every space below it.
int32_t GMM1_DestroySpace(GMM1_Handle handle);
int32_t GMM1_DiagnoseSpace(GMM1_Handle handle, int32_t* reason);

int32_t GMM1_QueryAllocated(GMM1_Handle handle, uint32_t* total);
int32_t GMM1_QueryFree(GMM1_Handle handle, uint32_t* total);
int32_t GMM1_QueryLargest(GMM1_Handle handle, uint32_t* largest);
int32_t GMM1_QueryRoundSize(GMM1_Handle handle, uint32_t size, uint32_t* rounded);
int32_t GMM1_QueryPageSize(GMM1_Handle handle, uint32_t* pageSize);
// Copies up to 8 bytes of the blank-padded name (no terminator); *nameLength is 8.
int32_t GMM1_QuerySpaceName(GMM1_Handle handle, char* buffer, uint32_t bufferLength,
                            uint32_t* nameLength);
int32_t GMM1_QueryFunctionSet(void);
// Turn filling on: every block given out is filled with the init byte, every block taken
// back with the erase byte. Spaces made later below this one copy the setting.
int32_t GMM1_SetInitByte(GMM1_Handle handle, uint8_t byte);
int32_t GMM1_SetEraseByte(GMM1_Handle handle, uint8_t byte);

// The process's storage handle: the default store "DEFAULT" (QBS_GMMSTORE KiB) made at the
// first get, unless a handle was saved before it.
int32_t GMM1_GetStorageHandle(GMM1_Handle* handle, int32_t* reason);
int32_t GMM1_SaveStorageHandle(GMM1_Handle handle, int32_t* reason);
int32_t GMM1_ForgetStorageHandle(int32_t* reason);

}  // extern "C"
