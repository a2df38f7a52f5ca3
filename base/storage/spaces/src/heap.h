// Heaps: boundary-tag blocks in fixed-size segments of the root store, merged on release.
#pragma once

#include "space.h"

namespace qbsmem {

// The header in front of every heap block; the caller's bytes follow it.
struct HeapBlock {
  Links links;        // in its segment's free or used list
  uint32_t distance;  // back to the previous block's header; 0 for a segment's first block
  uint32_t size;      // usable bytes; 0 in the closing header of a segment
  void* ownerLink;    // null: free; the header itself: given out without a record
};
inline constexpr uint32_t kHeapBlockHeader = sizeof(HeapBlock);
static_assert(kHeapBlockHeader == 32);
// A segment holds a first header, the first block's bytes and a closing header.
inline constexpr uint32_t kHeapSegmentOverhead = 2 * kHeapBlockHeader;

struct HeapSegment {
  HeapSegment* next;
  char* start;
  char* end;
  uint32_t largestFree;
  uint32_t largestCount;
  Links freeBlocks;
  Links usedBlocks;
  // The erase byte + 1 when every free block's bytes hold that byte, else 0: a block
  // freed then needs only its own bytes filled (and the headers a merge takes in), not
  // the whole merged block.
  uint32_t erasedWith;
};

struct Heap {
  Space common;  // its record area is the heap's "HSQE" area
  HeapSegment* segments;
  HeapSegment* freeDescriptors;
  Links descriptorPages;  // pages taken from the root store for descriptors
};

}  // namespace qbsmem
