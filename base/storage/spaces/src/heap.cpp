// Heaps: first fit with splitting; a freed block merges with free neighbours through the
// distances kept in the headers.
#include "heap.h"

#include <cstring>

#include "area.h"
#include "segments.h"

namespace qbsmem {
namespace {

// Serves allocations from page-sized segments, which are taken from the root store when no segment
// at hand has room. An allocation picks a segment, unlinks a fitting free block, splits off what
// is left over and moves the block to the used list. A release looks the header up among the used
// blocks, joins it with free neighbours and corrects the segment's largest-free figures. The
// headers carry the state for this: size leads forward, distance leads back and the owner link
// tells used from free. Neither routine takes the space's lock; the owner code holds it around its
// calls.
QBSMEM_UNCHECKED Heap* AsHeap(Space* space) { return reinterpret_cast<Heap*>(space); }

// Unpoisons first because the callers pass bytes of free blocks, which are kept poisoned. Each
// caller poisons them again once it is done with them.
QBSMEM_UNCHECKED void Fill(char* from, uint64_t length, uint8_t byte) {
  QBSMEM_UNPOISON(from, length);
  std::memset(from, byte, length);
}
QBSMEM_UNCHECKED HeapBlock* At(void* base, uint64_t offset) {
  return reinterpret_cast<HeapBlock*>(static_cast<char*>(base) + offset);
}
QBSMEM_UNCHECKED char* BytesOf(HeapBlock* block) {
  return reinterpret_cast<char*>(block) + kHeapBlockHeader;
}
// Must not be called on a segment's closing header: its size is 0, so the result would lie just
// past the page.
QBSMEM_UNCHECKED HeapBlock* Following(HeapBlock* block) {
  return At(block, static_cast<uint64_t>(block->size) + kHeapBlockHeader);
}

QBSMEM_UNCHECKED int32_t AddSegment(Heap* heap, HeapSegment** added) {
  HeapSegment* segment =
      TakeSegmentDescriptor(&heap->common, &heap->freeDescriptors, &heap->descriptorPages);
  if (!segment) return GMM1_STATUS_NO_STORAGE;
  const uint32_t page = heap->common.pageSize;
  void* start = nullptr;
  int32_t status = Allocate(heap->common.root->self, page, &start);
  if (status != GMM1_STATUS_DONE) {
    // The descriptor was taken before the page, so it goes back to the free descriptors when the
    // root store has no page to give.
    ReturnSegmentDescriptor(segment, &heap->freeDescriptors);
    return status;
  }
  std::memset(segment, 0, sizeof *segment);
  // The lists are circular and point at themselves when empty, so they are set up after the
  // memset, not before it.
  ListInit(&segment->freeBlocks);
  ListInit(&segment->usedBlocks);
  segment->start = static_cast<char*>(start);
  segment->end = segment->start + page;
  QBSMEM_POISON(start, page);
  HeapBlock* first = At(start, 0);
  // With a page of 4096 the maximum is 4032: the first header is at 0, its bytes run from 32 to
  // 4063 and the closing header sits at 4064, which is also the distance it stores.
  first->size = heap->common.maximum;
  first->distance = 0;
  first->ownerLink = nullptr;
  ListPushBack(&segment->freeBlocks, &first->links);
  HeapBlock* closing = Following(first);
  // Size 0 stops a release from merging past the end of the page; the null owner link alone would
  // make this header look like a free block.
  closing->size = 0;
  closing->distance = heap->common.maximum + kHeapBlockHeader;
  closing->ownerLink = nullptr;
  ListInit(&closing->links);
  segment->largestFree = heap->common.maximum;
  segment->largestCount = 1;
  if (heap->common.eraseFill) {
    Fill(BytesOf(first), first->size, heap->common.eraseByte);
    QBSMEM_POISON(BytesOf(first), first->size);
    // Adding 1 keeps an erase byte of 0 apart from "not erased": byte 0 is stored as 1, byte 0xAA
    // as 171.
    segment->erasedWith = heap->common.eraseByte + 1u;
  }
  segment->next = heap->segments;
  heap->segments = segment;
  *added = segment;
  return GMM1_STATUS_DONE;
}

QBSMEM_UNCHECKED int32_t AllocSpace(Space* space, uint32_t length, Links* list, void** address) {
  Heap* heap = AsHeap(space);
  *address = nullptr;
  // Added in 64 bits, so a length close to the 32-bit limit cannot wrap to a small number.
  const uint64_t needed = static_cast<uint64_t>(length) + kHeapBlockHeader;
  HeapSegment* segment = SegmentWithRoom(heap->segments, length);
  if (!segment) {
    int32_t status = AddSegment(heap, &segment);
    if (status != GMM1_STATUS_DONE) return status;
  }
  HeapBlock* block = FirstFit<HeapBlock>(segment, length);
  if (!block) return GMM1_STATUS_NO_STORAGE;
  ListUnlink(&block->links);
  ListPushFront(&segment->usedBlocks, &block->links);
  // Has to compare the size before the split changes it. The count may drop to 0 here; the recount
  // waits until the remainder is back on the free list.
  if (block->size == segment->largestFree) --segment->largestCount;
  // For a length of 100, needed is 132. A block of 1000 leaves a rest at offset 132 with distance
  // 132 and size 868, and the header after it gets distance 900. A block of exactly 132 is given
  // out whole, since a rest of size 0 would read as a closing header.
  if (block->size > needed) {
    HeapBlock* rest = At(block, needed);
    rest->distance = static_cast<uint32_t>(needed);
    rest->size = static_cast<uint32_t>(block->size - needed);
    rest->ownerLink = nullptr;
    ListPushBack(&segment->freeBlocks, &rest->links);
    Following(rest)->distance = rest->size + kHeapBlockHeader;
    block->size = length;
  }
  // Any non-null owner link means given out, so the block points at itself until a record takes
  // that place. If no record can be allocated, the self link stays and the allocation still
  // succeeds.
  block->ownerLink = block;
  QBSMEM_UNPOISON(BytesOf(block), block->size);
  if (list) {
    void* storage = nullptr;
    if (Allocate(space->recordArea, kOwnershipRecordBytes, &storage) == GMM1_STATUS_DONE) {
      auto* record = static_cast<OwnershipRecord*>(storage);
      record->address = BytesOf(block);
      record->length = length;
      ListPushFront(list, &record->links);
      block->ownerLink = record;
    }
  }
  if (space->initFill) std::memset(BytesOf(block), space->initByte, length);
  if (segment->largestCount == 0) RecountLargest<HeapBlock>(segment);
  *address = BytesOf(block);
  return GMM1_STATUS_DONE;
}

QBSMEM_UNCHECKED int32_t FreeSpace(Space* space, Links* list, void* address) {
  Heap* heap = AsHeap(space);
  // The header lies directly in front of the caller's bytes. FindUsed gets the computed address
  // before any field of it is read here, so an address that was not given out is refused.
  HeapBlock* header = At(address, 0) - 1;
  HeapSegment* segment = nullptr;
  HeapBlock* block = FindUsed(heap->segments, header, &segment) ? header : nullptr;
  if (!block || !block->ownerLink) return GMM1_STATUS_REFUSED;
  ListUnlink(&block->links);
  // The link leads straight to the record, which can be unlinked without walking the owner's list.
  if (block->ownerLink != block) {
    auto* record = static_cast<OwnershipRecord*>(block->ownerLink);
    ListUnlink(&record->links);
    Release(space->recordArea, record);
  }
  block->ownerLink = nullptr;

  // What changes from given out to free: the block's bytes, the header of a free block
  // that follows (it joins the block) and the block's own header when it joins the one
  // before.
  char* changedFrom = BytesOf(block);
  char* changedTo = BytesOf(block) + block->size;
  HeapBlock* next = Following(block);
  // The size test comes first to rule out the closing header, whose owner link is null as well.
  if (next->size != 0 && !next->ownerLink) {
    // A neighbour that gets absorbed no longer counts as a free block of the largest size; the
    // same is done for the previous block below.
    if (next->size == segment->largestFree) --segment->largestCount;
    ListUnlink(&next->links);
    block->size += next->size + kHeapBlockHeader;
    changedTo += kHeapBlockHeader;
  }
  HeapBlock* merged = block;
  // A distance of 0 marks the first block of the segment, which has nothing before it to join.
  if (block->distance != 0) {
    auto* previous = reinterpret_cast<HeapBlock*>(reinterpret_cast<char*>(block) - block->distance);
    if (!previous->ownerLink) {
      if (previous->size == segment->largestFree) --segment->largestCount;
      // The block's size already includes a following block merged above, so one addition joins
      // all three. Sizes 100, 200 and 300 become 600 plus two headers, 664.
      previous->size += block->size + kHeapBlockHeader;
      merged = previous;
      changedFrom = reinterpret_cast<char*>(block);
    }
  }
  // A previous block that took this one in is on the free list already; pushing it again would
  // corrupt the list.
  if (merged == block) ListPushFront(&segment->freeBlocks, &block->links);
  // The next header, be it a used block's or the closing one, must lead back to the merged block,
  // or a later release would look for its neighbour in the wrong place.
  Following(merged)->distance = merged->size + kHeapBlockHeader;
  if (space->eraseFill) {
    // The merged block's bytes end up holding the erase byte. Its free neighbours hold it
    // already when the segment's free blocks all do; else every free block of the segment
    // is filled once, so that the next release fills only what it changes.
    const uint32_t erased = space->eraseByte + 1u;
    if (segment->erasedWith == erased) {
      Fill(changedFrom, static_cast<uint64_t>(changedTo - changedFrom), space->eraseByte);
    } else {
      for (Links* link = segment->freeBlocks.next; link != &segment->freeBlocks;
           link = link->next) {
        auto* free = reinterpret_cast<HeapBlock*>(link);
        Fill(BytesOf(free), free->size, space->eraseByte);
        // The merged block stays unpoisoned here, as it is poisoned in one go after the fill.
        if (free != merged) QBSMEM_POISON(free, free->size + kHeapBlockHeader);
      }
      segment->erasedWith = erased;
    }
  }
  QBSMEM_POISON(merged, merged->size + kHeapBlockHeader);
  // A full recount is needed just when the last block of the largest size is gone and the merged
  // one is smaller. With largestFree 500 and count 0, a merged block of 300 forces a recount,
  // while one of 700 is itself the new largest.
  if (segment->largestCount == 0 && merged->size < segment->largestFree) {
    RecountLargest<HeapBlock>(segment);
  } else {
    NoteFree(segment, merged->size);
  }
  return GMM1_STATUS_DONE;
}

int32_t Remove(Space* space) {
  Heap* heap = AsHeap(space);
  // Copied out first, because the heap's own storage is the last thing released and the handle is
  // needed for that call.
  const GMM1_Handle root = space->root->self;
  GMM1_DestroySpace(space->recordArea);
  space->reason = GMM1_REASON_NONE;
  int32_t status = GMM1_STATUS_DONE;
  while (heap->segments) {
    HeapSegment* segment = heap->segments;
    QBSMEM_UNPOISON(segment->start, segment->end - segment->start);
    status = Release(root, segment->start);
    if (status != GMM1_STATUS_DONE) return status;
    // The segment leaves the list only after its page was released, so a failed release keeps it
    // reachable. The descriptor can still be read, as it does not lie in that page.
    heap->segments = segment->next;
  }
  // The descriptor pages go back too, so that a heap made and removed again and again
  // does not use up its root store.
  while (!ListEmpty(&heap->descriptorPages)) {
    Links* page = heap->descriptorPages.next;
    ListUnlink(page);
    status = Release(root, page);
    if (status != GMM1_STATUS_DONE) return status;
  }
  BSS1_DestroyLock(&space->lock);
  return Release(root, heap);
}

// The operation table wraps the routines so that they run without an owner's list; the storage
// table below exposes them with the list parameter, which is how owners call them.
const OperationTable kHeapOperations = {AllocWithoutList<AllocSpace>,
                                        FreeWithoutList<FreeSpace>,
                                        Remove,
                                        QueryRoundCommon,
                                        QueryLargestCommon,
                                        QueryBlocks<Heap, HeapBlock, true>,
                                        QueryBlocks<Heap, HeapBlock, false>};
const SpaceStorageTable kHeapSpaceStorage = {AllocSpace, FreeSpace};

}  // namespace

int32_t CreateHeap(Space* parent, const char name[8], uint32_t heapSize, GMM1_Handle* handle) {
  if (heapSize == 0) heapSize = parent->maximum;
  uint32_t page = 0;
  const uint32_t unit = parent->pageSize ? parent->pageSize : 16;
  // Rounding can fail or push the size past the parent's maximum, so the rounded value is the one
  // compared.
  if (!RoundUp(heapSize, unit, &page) || page > parent->maximum) {
    parent->reason = GMM1_REASON_TOO_LARGE;
    return GMM1_STATUS_REFUSED;
  }
  // A page must hold more than the two headers: 64 bytes would leave a block of size 0.
  if (page <= kHeapSegmentOverhead) {
    parent->reason = GMM1_REASON_TOO_SMALL;
    return GMM1_STATUS_REFUSED;
  }
  if (!name) {
    parent->reason = GMM1_REASON_BAD_HEAP_NAME;
    return GMM1_STATUS_REFUSED;
  }
  const GMM1_Handle root = parent->root->self;
  const uint32_t controlBytes = ControlBlockBytes(sizeof(Heap), parent->pageSize);
  void* storage = nullptr;
  int32_t status = Allocate(root, controlBytes, &storage);
  if (status != GMM1_STATUS_DONE) {
    if (handle) *handle = GMM1_Handle{};
    return status;
  }
  char areaName[8];
  StoredName("HSQE", 0, areaName);
  GMM1_Handle recordArea{};
  // Made before the control block is filled in, so that a failure has just the raw storage to give
  // back.
  status = CreateArea(parent, areaName, kOwnershipRecordBytes, kOwnershipRecordBytes, &recordArea);
  if (status != GMM1_STATUS_DONE) {
    Release(root, storage);
    if (handle) *handle = GMM1_Handle{};
    return status;
  }
  std::memset(storage, 0, sizeof(Heap));
  auto* heap = static_cast<Heap*>(storage);
  Space* space = &heap->common;
  InitChild(space, parent, kHeap, "HCS ", &kHeapOperations, &kHeapSpaceStorage, name);
  space->minimum = 1;
  // Equals the size of the single free block in a new segment. No segment exists yet; the first
  // allocation adds one.
  space->maximum = page - kHeapSegmentOverhead;
  space->largest = static_cast<int32_t>(space->maximum);
  space->roundSize = 32;
  space->pageSize = page;
  space->recordArea = recordArea;
  ListInit(&heap->descriptorPages);
  PushControlDescriptors(storage, sizeof(Heap), controlBytes, &heap->freeDescriptors);
  // Linked to the parent last, when nothing can fail any more, so the parent never lists a
  // half-built heap.
  LinkChild(parent, space, false);
  parent->reason = GMM1_REASON_NONE;
  if (handle) *handle = space->self;
  return GMM1_STATUS_DONE;
}

}  // namespace qbsmem
