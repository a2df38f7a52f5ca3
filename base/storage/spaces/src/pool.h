// Pools: a binary buddy system over one region taken from the parent.
#pragma once

#include "space.h"

namespace qbsmem {

// One entry per unit of the region; meaningful at the first unit of a block.
struct PoolEntry {
  uint16_t next;      // 1-based entry number in the class list, or kNoEntry
  uint16_t previous;  // likewise
  int16_t tag;        // log2 of a free block's size, its negation when given out, 0 inside
};
static_assert(sizeof(PoolEntry) == 6);

inline constexpr uint16_t kNoEntry = 0xFF01;
inline constexpr uint32_t kPoolClasses = 12;
inline constexpr uint32_t kSmallestClassLog = 8;  // 256 bytes
inline constexpr uint32_t kLargestPoolBlock = 1u << (kSmallestClassLog + kPoolClasses - 1);
// Entry numbers must stay below the empty marker.
inline constexpr uint32_t kMostPoolUnits = kNoEntry - 1;

struct Pool {
  Space common;
  uint32_t unitSize;
  char* region;
  PoolEntry* entries;
  uint16_t units;
  uint16_t classHeads[kPoolClasses];
  uint32_t regionLength;
  uint32_t controlBytes;
  uint32_t topLog;
};

}  // namespace qbsmem
