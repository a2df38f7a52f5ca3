// Owners: allocate from the parent with the owner's record list, so that removing the
// owner gives every block it still holds back to the parent.
#include "owner.h"

#include <cstring>

#include "store.h"

namespace qbsmem {
namespace {

// Passes each request on to the space that really holds the storage, together with the owner's
// record list. That space adds a record on allocation and drops it on release, so the list tells
// what removal has to give back. Calls into it are made under its lock, not the owner's. Control
// blocks of owners come from an area kept by the root store.
Owner* AsOwner(Space* space) { return reinterpret_cast<Owner*>(space); }

// The space whose storage an owner takes: an owner on an owner takes from the space below
// both, since an owner has no storage routines of its own.
Space* StorageOf(Space* space) {
  while (space->kind == kOwner) space = space->parent;
  return space;
}

int32_t AllocFrom(Space* space, uint32_t size, void** address) {
  Space* parent = StorageOf(space->parent);
  BSS1_GetLock(&parent->lock);
  // The storage space writes the record into this owner's list while its lock is held, so the same
  // lock guards the list.
  int32_t status =
      parent->spaceStorage->allocSpace(parent, size, &AsOwner(space)->records, address);
  BSS1_ReleaseLock(&parent->lock);
  if (status != GMM1_STATUS_DONE) space->reason = GMM1_REASON_FAILED;
  return status;
}

int32_t FreeTo(Space* space, void* address) {
  Space* parent = StorageOf(space->parent);
  BSS1_GetLock(&parent->lock);
  int32_t status = parent->spaceStorage->freeSpace(parent, &AsOwner(space)->records, address);
  BSS1_ReleaseLock(&parent->lock);
  if (status != GMM1_STATUS_DONE) space->reason = GMM1_REASON_FAILED;
  return status;
}

// Asks the parent, so the total covers the parent's blocks and not just those this owner took.
int32_t QueryAlloc(Space* space, uint32_t* total) {
  return GMM1_QueryAllocated(space->parent->self, total);
}

int32_t QueryFree(Space* space, uint32_t* total) {
  return GMM1_QueryFree(space->parent->self, total);
}

int32_t Remove(Space* space) {
  Owner* owner = AsOwner(space);
  Space* parent = StorageOf(space->parent);
  BSS1_GetLock(&parent->lock);
  // Each successful release unlinks and frees its record, so the head is read anew every time
  // round. A failure must end the loop, or the same record would be tried forever.
  while (!ListEmpty(&owner->records)) {
    auto* record = reinterpret_cast<OwnershipRecord*>(owner->records.next);
    if (parent->spaceStorage->freeSpace(parent, &owner->records, record->address) !=
        GMM1_STATUS_DONE)
      break;
  }
  BSS1_ReleaseLock(&parent->lock);
  BSS1_DestroyLock(&space->lock);
  // The owner lives in the root store's owner area, so it goes back there and not to the parent.
  // Nothing may touch it after this call.
  return Release(reinterpret_cast<Store*>(space->root)->ownerArea, owner);
}

const OperationTable kOwnerOperations = {AllocFrom,          FreeTo,     Remove,   QueryRoundCommon,
                                         QueryLargestCommon, QueryAlloc, QueryFree};

}  // namespace

int32_t CreateOwner(Space* parent, const char name[8], GMM1_Handle* handle) {
  Space* storage = StorageOf(parent);
  // The record area is made once, for the first owner on a storage space that has none, and shared
  // by later owners. Heaps bring their own from creation. It is a child of the storage space's
  // parent, not of the space itself.
  if (!storage->recordArea.space) {
    char areaName[8];
    StoredName("OQEAREA", 0, areaName);
    int32_t status = CreateArea(storage->parent, areaName, kOwnershipRecordBytes,
                                kOwnershipRecordBytes, &storage->recordArea);
    if (status != GMM1_STATUS_DONE) return status;
  }
  void* block = nullptr;
  int32_t status =
      Allocate(reinterpret_cast<Store*>(parent->root)->ownerArea, kOwnerControlBytes, &block);
  if (status != GMM1_STATUS_DONE) {
    if (handle) *handle = GMM1_Handle{};
    return status;
  }
  std::memset(block, 0, kOwnerControlBytes);
  auto* owner = static_cast<Owner*>(block);
  Space* space = &owner->common;
  // Hands down the parent's storage table. With an owner on an owner this is the table of the
  // space below both, the same one StorageOf reaches.
  InitChild(space, parent, kOwner, "OCS ", &kOwnerOperations, parent->spaceStorage, name);
  space->largest = -1;
  // The limits are copied at creation, so a request is measured as it would be on the parent.
  space->minimum = parent->minimum;
  space->maximum = parent->maximum;
  space->roundSize = parent->roundSize;
  ListInit(&owner->records);
  LinkChild(parent, space, false);
  parent->reason = GMM1_REASON_NONE;
  if (handle) *handle = space->self;
  return GMM1_STATUS_DONE;
}

}  // namespace qbsmem
