// What areas and heaps share: segments of the root store, each with a free and a used list
// of blocks and the largest free size with how many free blocks have it; descriptors of
// segments come from the control block first, then from descriptor pages of the root.
#pragma once

#include "space.h"

namespace qbsmem {

inline constexpr uint32_t kSegmentUnit = 4096;

// A free block of this size has joined the segment's free list.
template <typename Segment>
QBSMEM_UNCHECKED void NoteFree(Segment* segment, uint32_t size) {
  if (size > segment->largestFree) {
    segment->largestFree = size;
    segment->largestCount = 1;
  } else if (size == segment->largestFree) {
    ++segment->largestCount;
  }
}

template <typename Block, typename Segment>
QBSMEM_UNCHECKED void RecountLargest(Segment* segment) {
  segment->largestFree = 0;
  segment->largestCount = 0;
  for (Links* link = segment->freeBlocks.next; link != &segment->freeBlocks; link = link->next)
    NoteFree(segment, reinterpret_cast<Block*>(link)->size);
}

// The first segment whose largest free block holds length bytes, or null.
template <typename Segment>
Segment* SegmentWithRoom(Segment* first, uint32_t length) {
  while (first && first->largestFree < length) first = first->next;
  return first;
}

// The first free block of the segment that holds length bytes, or null.
template <typename Block, typename Segment>
QBSMEM_UNCHECKED Block* FirstFit(Segment* segment, uint32_t length) {
  for (Links* link = segment->freeBlocks.next; link != &segment->freeBlocks; link = link->next)
    if (reinterpret_cast<Block*>(link)->size >= length) return reinterpret_cast<Block*>(link);
  return nullptr;
}

// The segment that holds the header and the header's block in its used list, or false.
template <typename Block, typename Segment>
QBSMEM_UNCHECKED bool FindUsed(Segment* first, Block* header, Segment** segment) {
  const char* at = reinterpret_cast<const char*>(header);
  while (first && !(first->start <= at && at < first->end)) first = first->next;
  if (!first) return false;
  for (Links* link = first->usedBlocks.next; link != &first->usedBlocks; link = link->next) {
    if (reinterpret_cast<Block*>(link) == header) {
      *segment = first;
      return true;
    }
  }
  return false;
}

// Pushes the descriptors that follow a control block of controlBytes on the free list.
template <typename Segment>
void PushControlDescriptors(void* control, uint32_t kindBytes, uint32_t controlBytes,
                            Segment** freeDescriptors) {
  auto* descriptors = reinterpret_cast<Segment*>(static_cast<char*>(control) + kindBytes);
  for (uint32_t i = 0; i < (controlBytes - kindBytes) / sizeof(Segment); ++i) {
    descriptors[i].next = *freeDescriptors;
    *freeDescriptors = &descriptors[i];
  }
}

// A free segment descriptor; when none is left, a descriptor page from the root store,
// recorded at the end of descriptorPages so that removal gives it back.
template <typename Segment>
Segment* TakeSegmentDescriptor(Space* space, Segment** freeDescriptors, Links* descriptorPages) {
  if (!*freeDescriptors) {
    constexpr uint32_t count = (kSegmentUnit - kOwnershipRecordBytes) / sizeof(Segment);
    void* page = nullptr;
    if (Allocate(space->root->self, kSegmentUnit, &page) != GMM1_STATUS_DONE) return nullptr;
    auto* record = static_cast<OwnershipRecord*>(page);
    record->address = page;
    record->length = kSegmentUnit;
    ListPushBack(descriptorPages, &record->links);
    auto* descriptors =
        reinterpret_cast<Segment*>(static_cast<char*>(page) + kOwnershipRecordBytes);
    for (uint32_t i = 0; i + 1 < count; ++i) {
      descriptors[i].next = *freeDescriptors;
      *freeDescriptors = &descriptors[i];
    }
    return &descriptors[count - 1];
  }
  Segment* descriptor = *freeDescriptors;
  *freeDescriptors = descriptor->next;
  return descriptor;
}

template <typename Segment>
void ReturnSegmentDescriptor(Segment* descriptor, Segment** freeDescriptors) {
  descriptor->next = *freeDescriptors;
  *freeDescriptors = descriptor;
}

// QueryAlloc (used) and QueryFree of a kind whose control block is Kind: the sums of the
// block sizes in every segment's used or free list.
template <typename Kind, typename Block, bool used>
QBSMEM_UNCHECKED int32_t QueryBlocks(Space* space, uint32_t* total) {
  uint64_t sum = 0;
  for (auto* segment = reinterpret_cast<Kind*>(space)->segments; segment; segment = segment->next) {
    Links* list = used ? &segment->usedBlocks : &segment->freeBlocks;
    for (Links* link = list->next; link != list; link = link->next)
      sum += reinterpret_cast<Block*>(link)->size;
  }
  *total = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
  space->reason = GMM1_REASON_NONE;
  return GMM1_STATUS_DONE;
}

// AllocFrom and FreeTo of a kind: its space-storage routines without a list; a failure
// sets reason 26.
template <auto allocSpace>
int32_t AllocWithoutList(Space* space, uint32_t size, void** address) {
  int32_t status = allocSpace(space, size, nullptr, address);
  if (status != GMM1_STATUS_DONE) space->reason = GMM1_REASON_FAILED;
  return status;
}

template <auto freeSpace>
int32_t FreeWithoutList(Space* space, void* address) {
  int32_t status = freeSpace(space, nullptr, address);
  if (status != GMM1_STATUS_DONE) space->reason = GMM1_REASON_FAILED;
  return status;
}

}  // namespace qbsmem
