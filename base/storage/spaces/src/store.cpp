// Stores: whole pages from two page routines, each block recorded by a descriptor.
#include "store.h"

#include <cstring>

#include "call_trace.h"
#include "owner.h"

namespace qbsmem {
namespace {

// Gives out whole pages fetched through two caller-supplied page routines and keeps a descriptor
// for each block outside the block itself. StoreAllocSpace and StoreFreeSpace do the work for the
// store's own slots and for takers that pass their own list; the list a descriptor hangs on
// decides whose block it is. Descriptors circulate between those lists and freeDescriptors, which
// TakeDescriptor refills a page at a time. DefineStore must finish the control block and its lists
// before it makes the store's two areas, since these already draw on the store.
Store* AsStore(Space* space) { return reinterpret_cast<Store*>(space); }

OwnershipRecord* RecordOf(Links* link) { return reinterpret_cast<OwnershipRecord*>(link); }

int32_t AllocFrom(Space* space, uint32_t size, void** address) {
  // Records the block in the store's own list, the one QueryAlloc sums. Blocks taken through the
  // space-storage table with another list stay out of that total.
  int32_t status = StoreAllocSpace(space, size, &AsStore(space)->blocks, address);
  if (status != GMM1_STATUS_DONE) space->reason = GMM1_REASON_FAILED;
  return status;
}

int32_t FreeTo(Space* space, void* address) {
  int32_t status = StoreFreeSpace(space, &AsStore(space)->blocks, address);
  if (status != GMM1_STATUS_DONE) space->reason = GMM1_REASON_FAILED;
  return status;
}

uint32_t SumOf(const Links* list) {
  // Added up in 64 bits and capped: two blocks of 2^31 bytes make 2^32, reported as 0xFFFFFFFF
  // instead of wrapping to 0.
  uint64_t total = 0;
  for (const Links* link = list->next; link != list; link = link->next)
    total += reinterpret_cast<const OwnershipRecord*>(link)->length;
  return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

int32_t QueryAlloc(Space* space, uint32_t* total) {
  *total = SumOf(&AsStore(space)->blocks);
  space->reason = GMM1_REASON_NONE;
  return GMM1_STATUS_DONE;
}

int32_t QueryFree(Space* space, uint32_t* total) {
  *total = SumOf(&AsStore(space)->unusedList);
  space->reason = GMM1_REASON_NONE;
  return GMM1_STATUS_DONE;
}

// Gives back descriptor pages and then the control page. Blocks still recorded in the lists are
// not released here; they stay with whoever holds them.
int32_t Remove(Space* space) {
  Store* store = AsStore(space);
  while (!ListEmpty(&store->descriptorPages)) {
    Links* page = store->descriptorPages.next;
    // The link lies inside the page about to be freed, so it has to leave the list first.
    ListUnlink(page);
    store->freePages(store->context, kStorePage, RecordOf(page)->address);
  }
  BSS1_DestroyLock(&space->lock);
  return store->freePages(store->context, kStorePage, store);
}

const OperationTable kStoreOperations = {AllocFrom,          FreeTo,     Remove,   QueryRoundCommon,
                                         QueryLargestCommon, QueryAlloc, QueryFree};
const SpaceStorageTable kStoreSpaceStorage = {StoreAllocSpace, StoreFreeSpace};

OwnershipRecord* ControlDescriptors(Store* store) {
  return reinterpret_cast<OwnershipRecord*>(reinterpret_cast<char*>(store) + kStoreControlBytes);
}

// A free descriptor, from a new descriptor page when none is left.
OwnershipRecord* TakeDescriptor(Store* store) {
  // With 32-byte records a page holds 128: record 0 describes the page for Remove, record 1 goes
  // straight to the caller, and records 2 to 127 join the free list. The page comes directly from
  // getPages, because StoreAllocSpace would itself need a descriptor.
  if (ListEmpty(&store->freeDescriptors)) {
    void* page = nullptr;
    if (store->getPages(store->context, kStorePage, &page) != 0 || !page) return nullptr;
    auto* records = static_cast<OwnershipRecord*>(page);
    records[0].address = page;
    records[0].length = kStorePage;
    ListPushFront(&store->descriptorPages, &records[0].links);
    for (uint32_t i = 2; i < kDescriptorsPerPage; ++i)
      ListPushFront(&store->freeDescriptors, &records[i].links);
    return &records[1];
  }
  Links* link = store->freeDescriptors.next;
  ListUnlink(link);
  return RecordOf(link);
}

}  // namespace

int32_t StoreAllocSpace(Space* space, uint32_t length, Links* list, void** address) {
  Store* store = AsStore(space);
  *address = nullptr;
  // Only lengths that are not page multiples are rounded and compared with maximum. With a maximum
  // of 8192, 9000 becomes 12288 and is refused, while 12288 itself goes on to getPages. Above
  // 0xFFFFF000 the rounding no longer fits in 32 bits and fails.
  if (length % kStorePage != 0) {
    uint32_t rounded = kStorePage;
    if (length > kStorePage && !RoundUp(length, kStorePage, &rounded)) {
      space->reason = GMM1_REASON_FAILED;
      return GMM1_STATUS_NO_STORAGE;
    }
    if (rounded > space->maximum) {
      space->reason = GMM1_REASON_FAILED;
      return GMM1_STATUS_NO_STORAGE;
    }
    length = rounded;
  }
  void* block = nullptr;
  // A length of 0 is a multiple of the page and so passes the block above; it is caught here
  // before getPages is called.
  if (length == 0 || store->getPages(store->context, length, &block) != 0 || !block) {
    space->reason = GMM1_REASON_FAILED;
    return GMM1_STATUS_NO_STORAGE;
  }
  OwnershipRecord* descriptor = TakeDescriptor(store);
  // The pages are already held at this point, so they go back before the failure is reported.
  if (!descriptor) {
    store->freePages(store->context, length, block);
    space->reason = GMM1_REASON_FAILED;
    return GMM1_STATUS_NO_STORAGE;
  }
  descriptor->address = block;
  descriptor->length = length;
  ListPushFront(list, &descriptor->links);
  if (space->initFill) std::memset(block, space->initByte, length);
  *address = block;
  return GMM1_STATUS_DONE;
}

int32_t StoreFreeSpace(Space* space, Links* list, void* address) {
  Store* store = AsStore(space);
  for (Links* link = list->next; link != list; link = link->next) {
    OwnershipRecord* descriptor = RecordOf(link);
    // Only the exact start address of a block in the given list matches; an inner address, or a
    // block held in another list, ends in the failure below.
    if (descriptor->address != address) continue;
    ListUnlink(link);
    // The erase fill has to come before freePages, after which the storage is no longer the
    // store's. The descriptor lives elsewhere, so its length can still be read.
    if (space->eraseFill) std::memset(address, space->eraseByte, descriptor->length);
    store->freePages(store->context, descriptor->length, address);
    ListPushFront(&store->freeDescriptors, link);
    return GMM1_STATUS_DONE;
  }
  space->reason = GMM1_REASON_FAILED;
  return GMM1_STATUS_NO_ROUTINE;
}

int32_t DefineStore(void* context, GMM1_GetPages getPages, GMM1_FreePages freePages,
                    const char name[8], uint32_t sizeLimit, GMM1_Handle* handle, int32_t* reason) {
  void* page = nullptr;
  int32_t status = getPages ? getPages(context, kStorePage, &page) : 1;
  if (status != 0 || !page) {
    if (reason) *reason = GMM1_REASON_NO_CONTROL_PAGE;
    if (handle) *handle = GMM1_Handle{};
    // The page routine's own status is passed on; a zero status with a null page becomes
    // GMM1_STATUS_NO_STORAGE.
    return status ? status : GMM1_STATUS_NO_STORAGE;
  }
  std::memset(page, 0, kStoreControlBytes);
  auto* store = static_cast<Store*>(page);
  Space* space = &store->common;
  InitChild(space, nullptr, kStore, "SCS ", &kStoreOperations, &kStoreSpaceStorage, name);
  // A store has no parent and stands as its own.
  space->parent = space;
  space->pageSize = kStorePage;
  space->minimum = kStorePage;
  space->maximum = sizeLimit;
  space->roundSize = kStorePage;
  space->largest = static_cast<int32_t>(sizeLimit);
  store->context = context;
  store->getPages = getPages;
  store->freePages = freePages;
  ListInit(&store->blocks);
  ListInit(&store->unusedList);
  ListInit(&store->freeDescriptors);
  ListInit(&store->descriptorPages);
  OwnershipRecord* descriptors = ControlDescriptors(store);
  for (uint32_t i = 0; i < kDescriptorsPerControlPage; ++i)
    ListPushFront(&store->freeDescriptors, &descriptors[i].links);
  // Has to precede the areas: the failure path below destroys the store through its handle, and a
  // handle is valid only for a live space.
  MarkLive(space);

  char areaName[8];
  StoredName("OCSAREA", 0, areaName);
  // Minimum and maximum are equal, so this area serves a single block size; the record area below
  // does the same for 32-byte ownership records.
  status = CreateArea(space, areaName, kOwnerControlBytes, kOwnerControlBytes, &store->ownerArea);
  if (status == GMM1_STATUS_DONE) {
    StoredName("OQEAREA", 0, areaName);
    status = CreateArea(space, areaName, kOwnershipRecordBytes, kOwnershipRecordBytes,
                        &space->recordArea);
  }
  if (status != GMM1_STATUS_DONE) {
    // Undoes everything made so far, including the first area when only the second failed.
    GMM1_DestroySpace(space->self);
    if (reason) *reason = GMM1_REASON_NO_STORE_AREAS;
    if (handle) *handle = GMM1_Handle{};
    return status;
  }
  space->reason = GMM1_REASON_NONE;
  if (reason) *reason = GMM1_REASON_NONE;
  if (handle) *handle = space->self;
  return GMM1_STATUS_DONE;
}

namespace {

int32_t allocate_Store(void* context, uint32_t size, void** address) {
  static RAS1_EPB block = RAS1_EPB_INIT("QBSMEM");
  CallTrace trace(&block, __LINE__);
  int32_t reason = 0;
  return trace.Exit(__LINE__, BSS1_GetMem(size, address, &reason));
}

int32_t release_store(void* context, uint32_t size, void* address) {
  static RAS1_EPB block = RAS1_EPB_INIT("QBSMEM");
  CallTrace trace(&block, __LINE__);
  int32_t reason = 0;
  return trace.Exit(__LINE__, BSS1_FreeMem(address, size, &reason));
}

}  // namespace
}  // namespace qbsmem

using namespace qbsmem;

extern "C" int32_t GMM1_DefineStore(void* context, GMM1_GetPages getPages, GMM1_FreePages freePages,
                                    const char* name, uint32_t nameLength, uint32_t sizeLimit,
                                    GMM1_Handle* handle, int32_t* reason) {
  QBSMEM_TRACE();
  char stored[8];
  if (!StoredName(name, nameLength, stored)) {
    if (reason) *reason = GMM1_REASON_BAD_NAME;
    if (handle) *handle = GMM1_Handle{};
    QBSMEM_RETURN(GMM1_STATUS_REFUSED);
  }
  QBSMEM_RETURN(DefineStore(context, getPages, freePages, stored, sizeLimit, handle, reason));
}

extern "C" int32_t GMM1_CreateStore(uint32_t reserved, const char* name, uint32_t nameLength,
                                    uint32_t sizeLimit, GMM1_Handle* handle, int32_t* reason) {
  QBSMEM_TRACE();
  QBSMEM_RETURN(GMM1_DefineStore(nullptr, allocate_Store, release_store, name, nameLength,
                                 sizeLimit, handle, reason));
}
