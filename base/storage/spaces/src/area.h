// Areas: variable-size blocks, first fit, in segments taken from the root store.
#pragma once

#include "segments.h"

namespace qbsmem {

// The header in front of every block of an area; the caller's bytes follow it.
struct AreaBlock {
  Links links;              // in its segment's free or used list
  OwnershipRecord* record;  // null when given out without one
  uint32_t size;            // the usable bytes after the header
  uint32_t reserved;
};
inline constexpr uint32_t kAreaBlockHeader = sizeof(AreaBlock);

struct AreaSegment {
  AreaSegment* next;
  Links freeBlocks;
  Links usedBlocks;
  char* start;
  char* end;
  uint32_t largestFree;
  uint32_t largestCount;
};

struct Area {
  Space common;
  AreaSegment* freeDescriptors;  // singly linked, newest first
  AreaSegment* segments;         // singly linked, newest first
  Links descriptorPages;
};

// The bytes of a control block taken from a parent whose page size is pageSize: the
// smallest multiple of it that holds at least controlBytes and kMinimumControlBytes.
inline uint32_t ControlBlockBytes(uint32_t controlBytes, uint32_t pageSize) {
  uint32_t wanted = controlBytes > kMinimumControlBytes ? controlBytes : kMinimumControlBytes;
  uint32_t rounded = 0;
  if (pageSize == 0 || (pageSize & (pageSize - 1)) != 0) pageSize = 16;
  return RoundUp(wanted, pageSize, &rounded) ? rounded : 0;
}

}  // namespace qbsmem
