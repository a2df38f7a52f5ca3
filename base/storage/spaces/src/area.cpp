// Areas: first fit over segments of the root store; freed blocks are never merged, and a
// segment stays with the area until the area is removed.
#include "area.h"

#include <cstring>

#include "call_trace.h"

namespace qbsmem {
namespace {

// The cast relies on common being the first member of Area, so a Space and its Area share one
// address.
QBSMEM_UNCHECKED Area* AsArea(Space* space) { return reinterpret_cast<Area*>(space); }
QBSMEM_UNCHECKED char* BytesOf(AreaBlock* block) {
  return reinterpret_cast<char*>(block) + kAreaBlockHeader;
}

// Takes a segment from the root store, not from the area's parent, and sets it up as one free
// block. On failure added is not written and the area's segment list is unchanged.
QBSMEM_UNCHECKED int32_t AddSegment(Area* area, uint32_t length, AreaSegment** added) {
  uint32_t segmentLength = 0;
  if (!RoundUp(length + kAreaBlockHeader, kSegmentUnit, &segmentLength)) {
    area->common.reason = GMM1_REASON_TOO_LARGE;
    return GMM1_STATUS_REFUSED;
  }
  // The descriptor is kept apart from the segment's own bytes. It is taken first, so a lack of
  // descriptors is found before there is a segment to give back.
  AreaSegment* segment =
      TakeSegmentDescriptor(&area->common, &area->freeDescriptors, &area->descriptorPages);
  if (!segment) return GMM1_STATUS_NO_STORAGE;
  void* start = nullptr;
  int32_t status = Allocate(area->common.root->self, segmentLength, &start);
  if (status != GMM1_STATUS_DONE) {
    ReturnSegmentDescriptor(segment, &area->freeDescriptors);
    return status;
  }
  // Cleared only now: until the segment is there, the descriptor may still have to go back on the
  // free list.
  std::memset(segment, 0, sizeof *segment);
  ListInit(&segment->freeBlocks);
  ListInit(&segment->usedBlocks);
  segment->start = static_cast<char*>(start);
  segment->end = segment->start + segmentLength;
  auto* block = reinterpret_cast<AreaBlock*>(start);
  // Poisons the whole segment, block header included. AllocSpace later unpoisons just the caller's
  // bytes, so the headers between blocks stay poisoned.
  QBSMEM_POISON(start, segmentLength);
  block->record = nullptr;
  block->size = segmentLength - kAreaBlockHeader;
  ListPushBack(&segment->freeBlocks, &block->links);
  // largestFree is the size of the biggest free block and largestCount how many blocks have that
  // size; a new segment has exactly one.
  segment->largestFree = block->size;
  segment->largestCount = 1;
  segment->next = area->segments;
  area->segments = segment;
  *added = segment;
  return GMM1_STATUS_DONE;
}

// Gives out the first free block that fits, adding a segment if none has room. The caller holds
// the area's lock, as GMM1_AllocateStorage does. A null list means that no ownership record is
// wanted.
QBSMEM_UNCHECKED int32_t AllocSpace(Space* space, uint32_t length, Links* list, void** address) {
  Area* area = AsArea(space);
  *address = nullptr;
  // Summed in 64 bits, so a length near the top of uint32_t cannot wrap to a small value.
  const uint64_t needed = static_cast<uint64_t>(length) + kAreaBlockHeader;
  AreaSegment* segment = SegmentWithRoom(area->segments, length);
  if (!segment) {
    int32_t status = AddSegment(area, length, &segment);
    if (status != GMM1_STATUS_DONE) return status;
  }
  AreaBlock* block = FirstFit<AreaBlock>(segment, length);
  if (!block) return GMM1_STATUS_NO_STORAGE;
  ListUnlink(&block->links);
  ListPushFront(&segment->usedBlocks, &block->links);
  // One block of the largest size fewer. The recount waits until the remainder is back on the free
  // list, where it can be counted too.
  if (block->size == segment->largestFree) --segment->largestCount;
  // Splits only if bytes are left beyond a second header. With a 32-byte header and a length of
  // 64, needed is 96: a block of 112 leaves a remainder of 16, while a block of 96 is given out
  // whole and keeps its size of 96. The remainder is smaller than the block it came from, so it
  // cannot raise largestFree.
  if (block->size > needed) {
    auto* rest = reinterpret_cast<AreaBlock*>(BytesOf(block) + length);
    rest->record = nullptr;
    rest->size = static_cast<uint32_t>(block->size - needed);
    ListPushBack(&segment->freeBlocks, &rest->links);
    block->size = length;
  }
  block->record = nullptr;
  QBSMEM_UNPOISON(BytesOf(block), block->size);
  if (list && area->common.recordArea.space) {
    void* storage = nullptr;
    // Without storage for the record the allocation still succeeds; the block then has a null
    // record and is not on the list.
    if (Allocate(area->common.recordArea, kOwnershipRecordBytes, &storage) == GMM1_STATUS_DONE) {
      auto* record = static_cast<OwnershipRecord*>(storage);
      record->address = BytesOf(block);
      record->length = length;
      ListPushFront(list, &record->links);
      block->record = record;
    }
  }
  if (space->initFill) std::memset(BytesOf(block), space->initByte, length);
  if (segment->largestCount == 0) RecountLargest<AreaBlock>(segment);
  *address = BytesOf(block);
  return GMM1_STATUS_DONE;
}

QBSMEM_UNCHECKED int32_t FreeSpace(Space* space, Links* list, void* address) {
  Area* area = AsArea(space);
  auto* header = reinterpret_cast<AreaBlock*>(static_cast<char*>(address) - kAreaBlockHeader);
  AreaSegment* segment = nullptr;
  // The header is looked up among the used blocks before its fields are read, so an address that
  // is not a block in use, or one already freed, is refused.
  AreaBlock* block = FindUsed(area->segments, header, &segment) ? header : nullptr;
  if (!block) return GMM1_STATUS_REFUSED;
  ListUnlink(&block->links);
  if (block->record) {
    // The record leaves its owner's list before its storage goes back, because the list links are
    // inside the record.
    ListUnlink(&block->record->links);
    Release(area->common.recordArea, block->record);
    block->record = nullptr;
  }
  // Erases the block's full size, which can exceed the length asked for, and does so before the
  // bytes are poisoned.
  if (space->eraseFill) std::memset(BytesOf(block), space->eraseByte, block->size);
  QBSMEM_POISON(BytesOf(block), block->size);
  ListPushFront(&segment->freeBlocks, &block->links);
  NoteFree(segment, block->size);
  return GMM1_STATUS_DONE;
}

// The largest single free block in the segments held now, or 0 for an area without segments. Room
// that the root store could still supply is not counted.
int32_t QueryLargest(Space* space, uint32_t* largest) {
  uint32_t value = 0;
  for (AreaSegment* segment = AsArea(space)->segments; segment; segment = segment->next)
    if (segment->largestFree > value) value = segment->largestFree;
  *largest = value;
  space->reason = GMM1_REASON_NONE;
  return GMM1_STATUS_DONE;
}

int32_t Remove(Space* space) {
  static RAS1_EPB block = RAS1_EPB_INIT("QBSMEM");
  Area* area = AsArea(space);
  const GMM1_Handle root = space->root->self;
  int32_t status = GMM1_STATUS_DONE;
  while (area->segments) {
    AreaSegment* segment = area->segments;
    // The root store gets the segment back unpoisoned, as AddSegment received it before poisoning
    // it.
    QBSMEM_UNPOISON(segment->start, segment->end - segment->start);
    status = Release(root, segment->start);
    if (status != GMM1_STATUS_DONE) break;
    // The segment leaves the list only after its release succeeded. Its next field is still
    // readable, since the descriptor is not in the released memory.
    area->segments = segment->next;
  }
  // The descriptor pages go after the segments, because the loop above still reads descriptors
  // that may lie in them.
  while (status == GMM1_STATUS_DONE && !ListEmpty(&area->descriptorPages)) {
    Links* page = area->descriptorPages.next;
    ListUnlink(page);
    status = Release(root, page);
  }
  if (status != GMM1_STATUS_DONE) {
    if (qfn::RAS1_Level(&block) & RAS1_ERROR)
      RAS1_Printf(&block, __LINE__, "GMM1_FreeStorage(%d)\n", status);
    return status;
  }
  // The lock is inside the control block, so it is destroyed before that block returns to the
  // parent it was allocated from.
  BSS1_DestroyLock(&space->lock);
  return Release(space->parent->self, area);
}

// The entries are matched by position, so their order must follow the members of OperationTable.
const OperationTable kAreaOperations = {AllocWithoutList<AllocSpace>,
                                        FreeWithoutList<FreeSpace>,
                                        Remove,
                                        QueryRoundCommon,
                                        QueryLargest,
                                        QueryBlocks<Area, AreaBlock, true>,
                                        QueryBlocks<Area, AreaBlock, false>};
const SpaceStorageTable kAreaSpaceStorage = {AllocSpace, FreeSpace};

}  // namespace

int32_t CreateArea(Space* parent, const char name[8], uint32_t minimum, uint32_t maximum,
                   GMM1_Handle* handle) {
  uint32_t roundedMinimum = 0, roundedMaximum = 0;
  // Both limits are rounded up to 16 before they are compared: 100 and 110 both become 112 and are
  // accepted as equal.
  if (!RoundUp(minimum, 16, &roundedMinimum) || !RoundUp(maximum, 16, &roundedMaximum)) {
    parent->reason = GMM1_REASON_TOO_LARGE;
    return GMM1_STATUS_REFUSED;
  }
  if (roundedMinimum == 0 || roundedMaximum < roundedMinimum) {
    parent->reason = GMM1_REASON_TOO_SMALL;
    return GMM1_STATUS_REFUSED;
  }
  // The largest block and its header together must stay within the parent's maximum; the 64-bit
  // sum cannot wrap.
  if (static_cast<uint64_t>(roundedMaximum) + kAreaBlockHeader > parent->maximum) {
    parent->reason = GMM1_REASON_TOO_LARGE;
    return GMM1_STATUS_REFUSED;
  }
  const uint32_t controlBytes = ControlBlockBytes(sizeof(Area), parent->pageSize);
  void* storage = nullptr;
  int32_t status = Allocate(parent->self, controlBytes, &storage);
  if (status != GMM1_STATUS_DONE) {
    if (handle) *handle = GMM1_Handle{};
    return status;
  }
  std::memset(storage, 0, sizeof(Area));
  auto* area = static_cast<Area*>(storage);
  Space* space = &area->common;
  InitChild(space, parent, kArea, "ASCS", &kAreaOperations, &kAreaSpaceStorage, name);
  space->minimum = roundedMinimum;
  space->maximum = roundedMaximum;
  space->roundSize = 16;
  ListInit(&area->descriptorPages);
  // The bytes of the control block behind the Area itself become the first segment descriptors.
  PushControlDescriptors(storage, sizeof(Area), controlBytes, &area->freeDescriptors);
  // Linking comes last, because it marks the area live and puts it where Destroy finds it; by then
  // all its fields must be set.
  LinkChild(parent, space, true);
  parent->reason = GMM1_REASON_NONE;
  if (handle) *handle = space->self;
  return GMM1_STATUS_DONE;
}

}  // namespace qbsmem
