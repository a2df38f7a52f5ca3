// The public calls on spaces: handle checks, validation, and dispatch through the kinds'
// operation tables under the space's lock.
#include <cstring>

#include "call_trace.h"
#include "space.h"

namespace qbsmem {

// Fills the part common to all kinds. Limits, round size and record area are not set here, so the
// creator clears the storage beforehand and sets them itself. The space is neither live nor listed
// until LinkChild.
void InitChild(Space* space, Space* parent, Kind kind, const char eyeCatcher[4],
               const OperationTable* operations, const SpaceStorageTable* spaceStorage,
               const char name[8]) {
  ListInit(&space->siblings);
  ListInit(&space->children);
  space->parent = parent;
  // A space without a parent is its own root.
  space->root = parent ? parent->root : space;
  std::memcpy(space->eyeCatcher, eyeCatcher, 4);
  space->operations = operations;
  space->spaceStorage = spaceStorage;
  std::memcpy(space->name, name, 8);
  space->check = 1;
  space->kind = kind;
  // The fill settings are copied once, so a later GMM1_SetInitByte or GMM1_SetEraseByte on the
  // parent does not change children that already exist.
  if (parent) {
    space->pageSize = parent->pageSize;
    space->initFill = parent->initFill;
    space->eraseFill = parent->eraseFill;
    space->initByte = parent->initByte;
    space->eraseByte = parent->eraseByte;
  }
  BSS1_InitializeLock(&space->lock);
  // The handle carries a copy of check, so check has to be set before this line.
  space->self = GMM1_Handle{space->check, 0, space};
}

// Makes a finished child usable and adds it to the parent's list. The parent's lock guards that
// list, and Destroy takes the same lock to unlink.
void LinkChild(Space* parent, Space* child, bool atEnd) {
  MarkLive(child);
  BSS1_GetLock(&parent->lock);
  if (atEnd) {
    ListPushBack(&parent->children, &child->siblings);
  } else {
    ListPushFront(&parent->children, &child->siblings);
  }
  BSS1_ReleaseLock(&parent->lock);
}

bool StoredName(const char* name, uint32_t nameLength, char out[8]) {
  if (!name) return false;
  // A length of 0 means a NUL-terminated name. Looking at 9 characters is enough to see that a
  // name is over 8 without reading further.
  size_t length = nameLength ? nameLength : strnlen(name, 9);
  if (length > 8) return false;
  // Names are stored padded with blanks and without a NUL: "HEAP" becomes "HEAP" and four blanks.
  // An empty name becomes eight blanks.
  std::memset(out, ' ', 8);
  std::memcpy(out, name, length);
  return true;
}

// Raises a size below the minimum instead of refusing it, unlike GMM1_AllocateStorage. With a
// minimum of 32 and a round size of 16, 20 gives 32 and 40 gives 48.
int32_t QueryRoundCommon(Space* space, uint32_t size, uint32_t* rounded) {
  uint32_t value = size > space->minimum ? size : space->minimum;
  if (!RoundUp(value, space->roundSize, rounded)) {
    space->reason = GMM1_REASON_TOO_LARGE;
    return GMM1_STATUS_REFUSED;
  }
  space->reason = GMM1_REASON_NONE;
  return GMM1_STATUS_DONE;
}

int32_t QueryLargestCommon(Space* space, uint32_t* largest) {
  int32_t value = space->largest;
  // The value -1 is a marker and not a size: the parent's value is reported in its place.
  if (value == -1 && space->parent && space->parent != space) value = space->parent->largest;
  *largest = static_cast<uint32_t>(value);
  space->reason = GMM1_REASON_NONE;
  return GMM1_STATUS_DONE;
}

// Internal requests take the public path too, so they get the same handle check, rounding and
// limits. The call takes the lock of the space it allocates from.
int32_t Allocate(const GMM1_Handle& handle, uint32_t size, void** address) {
  return GMM1_AllocateStorage(handle, size, address);
}

int32_t Release(const GMM1_Handle& handle, void* address) {
  return GMM1_FreeStorage(handle, address);
}

namespace {

// The store's own areas go last: owners' control blocks and ownership records below the
// store live in them.
bool IsStoreOwnArea(Space* store, Space* child);

// Removes the children first, then the space. If a child cannot be destroyed, its status is
// returned and this space stays live and linked.
int32_t Destroy(Space* space) {
  // Each turn searches from the head again, because destroying a child unlinks it and releases the
  // memory that the link was in.
  for (;;) {
    Space* next = nullptr;
    for (Links* link = space->children.next; link != &space->children; link = link->next) {
      if (!IsStoreOwnArea(space, SpaceOf(link))) {
        next = SpaceOf(link);
        break;
      }
    }
    // Only the store's own areas are left now, so the first of them is taken.
    if (!next && !ListEmpty(&space->children)) next = SpaceOf(space->children.next);
    if (!next) break;
    int32_t status = GMM1_DestroySpace(next->self);
    if (status != GMM1_STATUS_DONE) return status;
  }
  // The store is on no parent's list, so there is nothing to unlink.
  if (space->kind != kStore) {
    Space* parent = space->parent;
    BSS1_GetLock(&parent->lock);
    ListUnlink(&space->siblings);
    BSS1_ReleaseLock(&parent->lock);
  }
  // Marked dead before the removal, because remove gives back the memory that holds the space. For
  // the same reason nothing may touch space after the last line.
  MarkDead(space);
  if (!space->operations->remove) {
    space->reason = GMM1_REASON_FAILED;
    return GMM1_STATUS_NO_ROUTINE;
  }
  return space->operations->remove(space);
}

}  // namespace
}  // namespace qbsmem

using namespace qbsmem;

extern "C" int32_t GMM1_AllocateStorage(GMM1_Handle handle, uint32_t size, void** address) {
  QBSMEM_TRACE();
  Space* space = CheckHandle(handle);
  if (!space) QBSMEM_RETURN(GMM1_STATUS_BAD_HANDLE);
  uint32_t rounded = 0;
  // Rounding comes before both limit checks. With a round size of 16 and a minimum of 32, a
  // request for 17 becomes 32 and passes, while one for 16 is refused as too small.
  if (!RoundUp(size, space->roundSize, &rounded)) {
    space->reason = GMM1_REASON_TOO_LARGE;
    QBSMEM_RETURN(GMM1_STATUS_REFUSED);
  }
  if (rounded < space->minimum) {
    space->reason = GMM1_REASON_TOO_SMALL;
    QBSMEM_RETURN(GMM1_STATUS_REFUSED);
  }
  if (rounded > space->maximum) {
    space->reason = GMM1_REASON_TOO_LARGE;
    QBSMEM_RETURN(GMM1_STATUS_REFUSED);
  }
  // Checked here so that the kinds' routines and the trace line below can write and read through
  // address.
  if (!address) {
    space->reason = GMM1_REASON_NULL_ARGUMENT;
    QBSMEM_RETURN(GMM1_STATUS_REFUSED);
  }
  if (!space->operations->allocFrom) {
    space->reason = GMM1_REASON_FAILED;
    QBSMEM_RETURN(GMM1_STATUS_NO_ROUTINE);
  }
  // The lock covers just the kind's routine. That routine may allocate from another space, as
  // AllocSpace does for segments and records, and then takes that space's lock while holding this
  // one.
  BSS1_GetLock(&space->lock);
  int32_t status = space->operations->allocFrom(space, rounded, address);
  BSS1_ReleaseLock(&space->lock);
  // Both bits have to be set; either one alone prints nothing.
  if ((trace_.level() & (RAS1_DETAIL | RAS1_OUTPUT)) == (RAS1_DETAIL | RAS1_OUTPUT))
    RAS1_Printf(trace_.block(), __LINE__, "GMM1_AllocateStorage(%d): Addr=%p, Size=%lu\n", status,
                *address, static_cast<unsigned long>(rounded));
  QBSMEM_RETURN(status);
}

extern "C" int32_t GMM1_FreeStorage(GMM1_Handle handle, void* address) {
  QBSMEM_TRACE();
  Space* space = CheckHandle(handle);
  // A null address is reported before a bad handle. The reason can be stored only if the handle
  // led to a space.
  if (!address) {
    if (space) space->reason = GMM1_REASON_NULL_ARGUMENT;
    QBSMEM_RETURN(GMM1_STATUS_REFUSED);
  }
  if (!space) QBSMEM_RETURN(GMM1_STATUS_BAD_HANDLE);
  if (!space->operations->freeTo) {
    space->reason = GMM1_REASON_FAILED;
    QBSMEM_RETURN(GMM1_STATUS_NO_ROUTINE);
  }
  BSS1_GetLock(&space->lock);
  int32_t status = space->operations->freeTo(space, address);
  BSS1_ReleaseLock(&space->lock);
  if ((trace_.level() & (RAS1_DETAIL | RAS1_OUTPUT)) == (RAS1_DETAIL | RAS1_OUTPUT))
    RAS1_Printf(trace_.block(), __LINE__, "GMM1_FreeStorage(%d): Addr=%p\n", status, address);
  QBSMEM_RETURN(status);
}

extern "C" int32_t GMM1_DestroySpace(GMM1_Handle handle) {
  QBSMEM_TRACE();
  Space* space = CheckHandle(handle);
  if (!space) QBSMEM_RETURN(GMM1_STATUS_BAD_HANDLE);
  QBSMEM_RETURN(Destroy(space));
}

namespace qbsmem {
namespace {
// Compares all eight stored bytes, so the blank at the end of the name counts. Outside a store no
// child qualifies, and Destroy then takes the children in list order.
bool IsStoreOwnArea(Space* store, Space* child) {
  if (store->kind != kStore) return false;
  return child->self.space == store->recordArea.space ||
         std::memcmp(child->name, "OCSAREA ", 8) == 0;
}
}  // namespace
}  // namespace qbsmem

// Reads the reason left by an earlier call without changing it. A bad handle has no space to read
// from, so the reason given is GMM1_REASON_FAILED.
extern "C" int32_t GMM1_DiagnoseSpace(GMM1_Handle handle, int32_t* reason) {
  QBSMEM_TRACE();
  Space* space = CheckHandle(handle);
  if (!space) {
    if (reason) *reason = GMM1_REASON_FAILED;
    QBSMEM_RETURN(GMM1_STATUS_BAD_HANDLE);
  }
  if (reason) *reason = space->reason;
  QBSMEM_RETURN(GMM1_STATUS_DONE);
}

namespace {

// Shared path of the queries that differ by kind: slot selects the member of the operation table,
// and an empty slot gives GMM1_STATUS_NO_ROUTINE. The arguments pass through unchecked, and
// routines such as QueryLargestCommon write straight to the output pointer, so it must not be
// null.
template <typename Slot, typename... Arguments>
int32_t Query(GMM1_Handle handle, Slot slot, Arguments... arguments) {
  Space* space = CheckHandle(handle);
  if (!space) return GMM1_STATUS_BAD_HANDLE;
  auto routine = space->operations->*slot;
  if (!routine) {
    space->reason = GMM1_REASON_FAILED;
    return GMM1_STATUS_NO_ROUTINE;
  }
  return routine(space, arguments...);
}

}  // namespace

extern "C" int32_t GMM1_QueryAllocated(GMM1_Handle handle, uint32_t* total) {
  QBSMEM_TRACE();
  QBSMEM_RETURN(Query(handle, &OperationTable::queryAlloc, total));
}
extern "C" int32_t GMM1_QueryFree(GMM1_Handle handle, uint32_t* total) {
  QBSMEM_TRACE();
  QBSMEM_RETURN(Query(handle, &OperationTable::queryFree, total));
}
extern "C" int32_t GMM1_QueryLargest(GMM1_Handle handle, uint32_t* largest) {
  QBSMEM_TRACE();
  QBSMEM_RETURN(Query(handle, &OperationTable::queryLargest, largest));
}
// Goes to the kind's own rounding, which for an area is QueryRoundCommon.
extern "C" int32_t GMM1_QueryRoundSize(GMM1_Handle handle, uint32_t size, uint32_t* rounded) {
  QBSMEM_TRACE();
  QBSMEM_RETURN(Query(handle, &OperationTable::queryRound, size, rounded));
}

// The page size is the one InitChild copied from the parent.
extern "C" int32_t GMM1_QueryPageSize(GMM1_Handle handle, uint32_t* pageSize) {
  QBSMEM_TRACE();
  Space* space = CheckHandle(handle);
  if (!space) QBSMEM_RETURN(GMM1_STATUS_BAD_HANDLE);
  if (pageSize) *pageSize = space->pageSize;
  space->reason = GMM1_REASON_NONE;
  QBSMEM_RETURN(GMM1_STATUS_DONE);
}

extern "C" int32_t GMM1_QuerySpaceName(GMM1_Handle handle, char* buffer, uint32_t bufferLength,
                                       uint32_t* nameLength) {
  QBSMEM_TRACE();
  Space* space = CheckHandle(handle);
  if (!space) QBSMEM_RETURN(GMM1_STATUS_BAD_HANDLE);
  // Copies at most eight bytes and adds no NUL, so the caller must not treat the result as a C
  // string. A buffer of 4 gets the first four characters.
  if (buffer) std::memcpy(buffer, space->name, bufferLength < 8 ? bufferLength : 8);
  // This is the stored length, 8 even if a shorter buffer cut the name.
  if (nameLength) *nameLength = 8;
  space->reason = GMM1_REASON_NONE;
  QBSMEM_RETURN(GMM1_STATUS_DONE);
}

extern "C" int32_t GMM1_QueryFunctionSet(void) {
  QBSMEM_TRACE();
  QBSMEM_RETURN(GMM1_STATUS_DONE);
}

// Turns filling on as well as setting the byte, so a byte of 0 also fills. It applies to blocks
// given out from now on.
extern "C" int32_t GMM1_SetInitByte(GMM1_Handle handle, uint8_t byte) {
  QBSMEM_TRACE();
  Space* space = CheckHandle(handle);
  if (!space) QBSMEM_RETURN(GMM1_STATUS_BAD_HANDLE);
  space->initByte = byte;
  space->initFill = 1;
  space->reason = GMM1_REASON_NONE;
  QBSMEM_RETURN(GMM1_STATUS_DONE);
}

// The counterpart for freed blocks: FreeSpace writes this byte over a block before putting it back
// on the free list.
extern "C" int32_t GMM1_SetEraseByte(GMM1_Handle handle, uint8_t byte) {
  QBSMEM_TRACE();
  Space* space = CheckHandle(handle);
  if (!space) QBSMEM_RETURN(GMM1_STATUS_BAD_HANDLE);
  space->eraseByte = byte;
  space->eraseFill = 1;
  space->reason = GMM1_REASON_NONE;
  QBSMEM_RETURN(GMM1_STATUS_DONE);
}

extern "C" int32_t GMM1_CreateArea(GMM1_Handle parent, const char* name, uint32_t nameLength,
                                   uint32_t minimum, uint32_t maximum, GMM1_Handle* handle) {
  QBSMEM_TRACE();
  Space* space = CheckHandle(parent);
  if (!space) QBSMEM_RETURN(GMM1_STATUS_BAD_HANDLE);
  char stored[8];
  // A null name or one over eight characters is refused here, with the reason stored in the
  // parent, since there is no new space to hold it.
  if (!StoredName(name, nameLength, stored)) {
    space->reason = GMM1_REASON_BAD_NAME;
    QBSMEM_RETURN(GMM1_STATUS_REFUSED);
  }
  QBSMEM_RETURN(CreateArea(space, stored, minimum, maximum, handle));
}

extern "C" int32_t GMM1_CreateHeap(GMM1_Handle parent, const char* name, uint32_t nameLength,
                                   uint32_t heapSize, GMM1_Handle* handle) {
  QBSMEM_TRACE();
  Space* space = CheckHandle(parent);
  if (!space) QBSMEM_RETURN(GMM1_STATUS_BAD_HANDLE);
  char stored[8] = {};
  // Unlike the other create calls, a name that cannot be stored is not refused here: CreateHeap
  // gets a null name instead.
  bool named = StoredName(name, nameLength, stored);
  QBSMEM_RETURN(CreateHeap(space, named ? stored : nullptr, heapSize, handle));
}

extern "C" int32_t GMM1_CreatePool(GMM1_Handle parent, const char* name, uint32_t nameLength,
                                   uint32_t total, uint32_t smallest, uint32_t largest,
                                   GMM1_Handle* handle) {
  QBSMEM_TRACE();
  Space* space = CheckHandle(parent);
  if (!space) QBSMEM_RETURN(GMM1_STATUS_BAD_HANDLE);
  char stored[8];
  if (!StoredName(name, nameLength, stored)) {
    space->reason = GMM1_REASON_BAD_NAME;
    QBSMEM_RETURN(GMM1_STATUS_REFUSED);
  }
  // Only the handle and the name are checked at this point; the sizes go to CreatePool as given.
  QBSMEM_RETURN(CreatePool(space, stored, total, smallest, largest, handle));
}

extern "C" int32_t GMM1_CreateOwner(GMM1_Handle parent, const char* name, uint32_t nameLength,
                                    GMM1_Handle* handle) {
  QBSMEM_TRACE();
  Space* space = CheckHandle(parent);
  if (!space) QBSMEM_RETURN(GMM1_STATUS_BAD_HANDLE);
  char stored[8];
  if (!StoredName(name, nameLength, stored)) {
    space->reason = GMM1_REASON_BAD_NAME;
    QBSMEM_RETURN(GMM1_STATUS_REFUSED);
  }
  QBSMEM_RETURN(CreateOwner(space, stored, handle));
}
