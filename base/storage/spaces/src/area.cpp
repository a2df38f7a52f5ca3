// Areas: first fit over segments of the root store; freed blocks are never merged, and a
// segment stays with the area until the area is removed.
#include "area.h"

#include <cstring>

#include "call_trace.h"

namespace qbsmem {
namespace {

QBSMEM_UNCHECKED Area* AsArea(Space* space) { return reinterpret_cast<Area*>(space); }
QBSMEM_UNCHECKED AreaBlock* BlockOf(Links* link) { return reinterpret_cast<AreaBlock*>(link); }
QBSMEM_UNCHECKED char* BytesOf(AreaBlock* block) {
  return reinterpret_cast<char*>(block) + kAreaBlockHeader;
}

QBSMEM_UNCHECKED void RecountLargest(AreaSegment* segment) {
  segment->largestFree = 0;
  segment->largestCount = 0;
  for (Links* link = segment->freeBlocks.next; link != &segment->freeBlocks; link = link->next) {
    uint32_t size = BlockOf(link)->size;
    if (size > segment->largestFree) {
      segment->largestFree = size;
      segment->largestCount = 1;
    } else if (size == segment->largestFree) {
      ++segment->largestCount;
    }
  }
}

QBSMEM_UNCHECKED AreaSegment* TakeDescriptor(Area* area) {
  if (!area->freeDescriptors) {
    void* page = nullptr;
    if (Allocate(area->common.root->self, kSegmentUnit, &page) != GMM1_STATUS_DONE) return nullptr;
    auto* record = static_cast<OwnershipRecord*>(page);
    record->address = page;
    record->length = kSegmentUnit;
    ListPushBack(&area->descriptorPages, &record->links);
    auto* descriptors =
        reinterpret_cast<AreaSegment*>(static_cast<char*>(page) + kOwnershipRecordBytes);
    for (uint32_t i = 0; i + 1 < kSegmentsPerDescriptorPage; ++i) {
      descriptors[i].next = area->freeDescriptors;
      area->freeDescriptors = &descriptors[i];
    }
    return &descriptors[kSegmentsPerDescriptorPage - 1];
  }
  AreaSegment* descriptor = area->freeDescriptors;
  area->freeDescriptors = descriptor->next;
  return descriptor;
}

QBSMEM_UNCHECKED int32_t AddSegment(Area* area, uint32_t length, AreaSegment** added) {
  uint32_t segmentLength = 0;
  if (!RoundUp(length + kAreaBlockHeader, kSegmentUnit, &segmentLength)) {
    area->common.reason = GMM1_REASON_TOO_LARGE;
    return GMM1_STATUS_REFUSED;
  }
  AreaSegment* segment = TakeDescriptor(area);
  if (!segment) return GMM1_STATUS_NO_STORAGE;
  void* start = nullptr;
  int32_t status = Allocate(area->common.root->self, segmentLength, &start);
  if (status != GMM1_STATUS_DONE) {
    segment->next = area->freeDescriptors;
    area->freeDescriptors = segment;
    return status;
  }
  std::memset(segment, 0, sizeof *segment);
  ListInit(&segment->freeBlocks);
  ListInit(&segment->usedBlocks);
  segment->start = static_cast<char*>(start);
  segment->end = segment->start + segmentLength;
  auto* block = reinterpret_cast<AreaBlock*>(start);
  QBSMEM_POISON(start, segmentLength);
  block->record = nullptr;
  block->size = segmentLength - kAreaBlockHeader;
  ListPushBack(&segment->freeBlocks, &block->links);
  segment->largestFree = block->size;
  segment->largestCount = 1;
  segment->next = area->segments;
  area->segments = segment;
  *added = segment;
  return GMM1_STATUS_DONE;
}

QBSMEM_UNCHECKED int32_t AllocSpace(Space* space, uint32_t length, Links* list, void** address) {
  Area* area = AsArea(space);
  *address = nullptr;
  const uint64_t needed = static_cast<uint64_t>(length) + kAreaBlockHeader;
  AreaSegment* segment = area->segments;
  while (segment && segment->largestFree < length) segment = segment->next;
  if (!segment) {
    int32_t status = AddSegment(area, length, &segment);
    if (status != GMM1_STATUS_DONE) return status;
  }
  AreaBlock* block = nullptr;
  for (Links* link = segment->freeBlocks.next; link != &segment->freeBlocks; link = link->next) {
    if (BlockOf(link)->size >= length) {
      block = BlockOf(link);
      break;
    }
  }
  if (!block) return GMM1_STATUS_NO_STORAGE;
  ListUnlink(&block->links);
  ListPushFront(&segment->usedBlocks, &block->links);
  if (block->size == segment->largestFree) --segment->largestCount;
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
    if (Allocate(area->common.recordArea, kOwnershipRecordBytes, &storage) == GMM1_STATUS_DONE) {
      auto* record = static_cast<OwnershipRecord*>(storage);
      record->address = BytesOf(block);
      record->length = length;
      ListPushFront(list, &record->links);
      block->record = record;
    }
  }
  if (space->initFill) std::memset(BytesOf(block), space->initByte, length);
  if (segment->largestCount == 0) RecountLargest(segment);
  *address = BytesOf(block);
  return GMM1_STATUS_DONE;
}

QBSMEM_UNCHECKED int32_t FreeSpace(Space* space, Links* list, void* address) {
  Area* area = AsArea(space);
  auto* header = reinterpret_cast<AreaBlock*>(static_cast<char*>(address) - kAreaBlockHeader);
  AreaSegment* segment = area->segments;
  while (segment && !(segment->start <= reinterpret_cast<char*>(header) &&
                      reinterpret_cast<char*>(header) < segment->end))
    segment = segment->next;
  if (!segment) return GMM1_STATUS_REFUSED;
  AreaBlock* block = nullptr;
  for (Links* link = segment->usedBlocks.next; link != &segment->usedBlocks; link = link->next) {
    if (BlockOf(link) == header) {
      block = header;
      break;
    }
  }
  if (!block) return GMM1_STATUS_REFUSED;
  ListUnlink(&block->links);
  if (block->record) {
    ListUnlink(&block->record->links);
    Release(area->common.recordArea, block->record);
    block->record = nullptr;
  }
  if (space->eraseFill) std::memset(BytesOf(block), space->eraseByte, block->size);
  QBSMEM_POISON(BytesOf(block), block->size);
  ListPushFront(&segment->freeBlocks, &block->links);
  if (block->size > segment->largestFree) {
    segment->largestFree = block->size;
    segment->largestCount = 1;
  } else if (block->size == segment->largestFree) {
    ++segment->largestCount;
  }
  return GMM1_STATUS_DONE;
}

int32_t AllocFrom(Space* space, uint32_t size, void** address) {
  int32_t status = AllocSpace(space, size, nullptr, address);
  if (status != GMM1_STATUS_DONE) space->reason = GMM1_REASON_FAILED;
  return status;
}

int32_t FreeTo(Space* space, void* address) {
  int32_t status = FreeSpace(space, nullptr, address);
  if (status != GMM1_STATUS_DONE) space->reason = GMM1_REASON_FAILED;
  return status;
}

QBSMEM_UNCHECKED uint32_t Sum(Area* area, bool used) {
  uint64_t total = 0;
  for (AreaSegment* segment = area->segments; segment; segment = segment->next) {
    Links* list = used ? &segment->usedBlocks : &segment->freeBlocks;
    for (Links* link = list->next; link != list; link = link->next) total += BlockOf(link)->size;
  }
  return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

int32_t QueryAlloc(Space* space, uint32_t* total) {
  *total = Sum(AsArea(space), true);
  space->reason = GMM1_REASON_NONE;
  return GMM1_STATUS_DONE;
}

int32_t QueryFree(Space* space, uint32_t* total) {
  *total = Sum(AsArea(space), false);
  space->reason = GMM1_REASON_NONE;
  return GMM1_STATUS_DONE;
}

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
    QBSMEM_UNPOISON(segment->start, segment->end - segment->start);
    status = Release(root, segment->start);
    if (status != GMM1_STATUS_DONE) break;
    area->segments = segment->next;
  }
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
  BSS1_DestroyLock(&space->lock);
  return Release(space->parent->self, area);
}

const OperationTable kAreaOperations = {AllocFrom,    FreeTo,     Remove,   QueryRoundCommon,
                                        QueryLargest, QueryAlloc, QueryFree};
const SpaceStorageTable kAreaSpaceStorage = {AllocSpace, FreeSpace};

}  // namespace

int32_t CreateArea(Space* parent, const char name[8], uint32_t minimum, uint32_t maximum,
                   GMM1_Handle* handle) {
  uint32_t roundedMinimum = 0, roundedMaximum = 0;
  if (!RoundUp(minimum, 16, &roundedMinimum) || !RoundUp(maximum, 16, &roundedMaximum)) {
    parent->reason = GMM1_REASON_TOO_LARGE;
    return GMM1_STATUS_REFUSED;
  }
  if (roundedMinimum == 0 || roundedMaximum < roundedMinimum) {
    parent->reason = GMM1_REASON_TOO_SMALL;
    return GMM1_STATUS_REFUSED;
  }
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
  auto* descriptors = reinterpret_cast<AreaSegment*>(static_cast<char*>(storage) + sizeof(Area));
  for (uint32_t i = 0; i < (controlBytes - sizeof(Area)) / sizeof(AreaSegment); ++i) {
    descriptors[i].next = area->freeDescriptors;
    area->freeDescriptors = &descriptors[i];
  }
  LinkChild(parent, space, true);
  parent->reason = GMM1_REASON_NONE;
  if (handle) *handle = space->self;
  return GMM1_STATUS_DONE;
}

}  // namespace qbsmem
