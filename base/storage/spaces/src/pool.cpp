// Pools: blocks of powers of two, split on allocation and merged with their buddy on
// release.
#include "pool.h"

#include <cstring>

#include "segments.h"

namespace qbsmem {
namespace {

// Runs a buddy system over one region, with an entry table beside it holding each block's state
// and its links in a free list per size class. Allocation rounds up to a power of two, takes a
// block from the smallest class that has one and halves it until it fits. Release finds the entry
// from the address, reads the block's size from its tag and merges upwards while the buddy is
// free. Both end by refreshing the largest free size. Offsets in the region are multiples of the
// block size, which is what lets a buddy be found by flipping one bit.
Pool* AsPool(Space* space) { return reinterpret_cast<Pool*>(space); }

// Rounds up for values between powers of two; the callers pass exact powers, so the result is
// exact there.
uint32_t Log2(uint32_t value) {
  uint32_t log = 0;
  while ((1u << log) < value) ++log;
  return log;
}

// The index counts from 0 while stored links count from 1, hence the + 1 on writing and - 1 on
// following.
void PushFront(Pool* pool, uint32_t cls, uint32_t index) {
  PoolEntry& entry = pool->entries[index];
  entry.previous = kNoEntry;
  entry.next = pool->classHeads[cls];
  if (entry.next != kNoEntry) pool->entries[entry.next - 1].previous = index + 1;
  pool->classHeads[cls] = index + 1;
}

// The class must be the one whose list holds the entry, because removing the first entry rewrites
// that class's head.
void Unlink(Pool* pool, uint32_t cls, uint32_t index) {
  PoolEntry& entry = pool->entries[index];
  if (entry.previous != kNoEntry) {
    pool->entries[entry.previous - 1].next = entry.next;
  } else {
    pool->classHeads[cls] = entry.next;
  }
  if (entry.next != kNoEntry) pool->entries[entry.next - 1].previous = entry.previous;
  entry.next = entry.previous = 0;
}

void UpdateLargest(Pool* pool) {
  pool->common.largest = 0;
  // Goes from the highest class down, so the first list with an entry decides. With nothing free,
  // largest stays 0.
  for (uint32_t cls = kPoolClasses; cls-- > 0;) {
    if (pool->classHeads[cls] != kNoEntry) {
      pool->common.largest = static_cast<int32_t>(1u << (cls + kSmallestClassLog));
      return;
    }
  }
}

int32_t AllocSpace(Space* space, uint32_t length, Links* list, void** address) {
  Pool* pool = AsPool(space);
  *address = nullptr;
  uint32_t size = 0;
  // Short requests, 0 included, are raised to one unit. With units of 256, a length of 300 takes
  // 512 bytes.
  if (!RoundToPowerOfTwo(length > pool->unitSize ? length : pool->unitSize, &size) ||
      size > (1u << pool->topLog)) {
    space->reason = GMM1_REASON_FAILED;
    return GMM1_STATUS_NO_STORAGE;
  }
  // Class 0 stands for 256 bytes, so a size of 1024, with log 10, belongs to class 2.
  const uint32_t wanted = Log2(size) - kSmallestClassLog;
  uint32_t cls = wanted;
  while (cls < kPoolClasses && pool->classHeads[cls] == kNoEntry) ++cls;
  if (cls >= kPoolClasses) {
    space->reason = GMM1_REASON_FAILED;
    return GMM1_STATUS_NO_STORAGE;
  }
  uint32_t index = pool->classHeads[cls] - 1u;
  Unlink(pool, cls, index);
  // The lower half is put on its free list and the split goes on with the upper half. With units
  // of 256, taking 256 bytes from a 1024 block at entry 0 frees 512 bytes at entry 0 and 256 at
  // entry 2, and gives out entry 3.
  while (cls > wanted) {
    --cls;
    pool->entries[index].tag = static_cast<int16_t>(kSmallestClassLog + cls);
    PushFront(pool, cls, index);
    index += (1u << (cls + kSmallestClassLog)) / pool->unitSize;
  }
  PoolEntry& kept = pool->entries[index];
  // The negative tag marks the block as given out and keeps its size, which a release has no other
  // way to learn.
  kept.tag = static_cast<int16_t>(-static_cast<int32_t>(kSmallestClassLog + wanted));
  kept.next = kept.previous = 0;
  char* block = pool->region + static_cast<uint64_t>(index) * pool->unitSize;
  QBSMEM_UNPOISON(block, size);
  // The record area is missing until the first owner is created on the pool; no record is written
  // without it.
  if (list && space->recordArea.space) {
    void* storage = nullptr;
    if (Allocate(space->recordArea, kOwnershipRecordBytes, &storage) == GMM1_STATUS_DONE) {
      auto* record = static_cast<OwnershipRecord*>(storage);
      record->address = block;
      record->length = length;
      ListPushFront(list, &record->links);
    }
  }
  // Fills the whole rounded block, not just the length asked for.
  if (space->initFill) std::memset(block, space->initByte, size);
  UpdateLargest(pool);
  *address = block;
  return GMM1_STATUS_DONE;
}

int32_t FreeSpace(Space* space, Links* list, void* address) {
  Pool* pool = AsPool(space);
  const char* at = static_cast<const char*>(address);
  // The range is tested before the entry is looked up, so the index stays inside the table. A tag
  // of 0 or more means the address is within a block or belongs to a free one, which also catches
  // a second release.
  if (at < pool->region || at >= pool->region + pool->regionLength ||
      static_cast<uint64_t>(at - pool->region) % pool->unitSize != 0 ||
      static_cast<uint64_t>(at - pool->region) / pool->unitSize >= pool->units ||
      pool->entries[(at - pool->region) / pool->unitSize].tag >= 0) {
    space->reason = GMM1_REASON_NOT_GIVEN_OUT;
    return GMM1_STATUS_REFUSED;
  }
  uint32_t offset = static_cast<uint32_t>(at - pool->region);
  PoolEntry& entry = pool->entries[offset / pool->unitSize];
  uint32_t log = static_cast<uint32_t>(-entry.tag);
  entry.tag = 0;
  // Must run before the block is poisoned and before merging raises log. Buddies taken in are not
  // filled again.
  if (space->eraseFill) std::memset(pool->region + offset, space->eraseByte, 1u << log);
  QBSMEM_POISON(pool->region + offset, 1u << log);
  while (log < pool->topLog) {
    // Blocks are aligned to their size, so flipping the size bit gives the buddy. Offset 768 with
    // log 8 finds 512; merged to 512 with log 9 it finds 0, which ends as one block of 1024 at 0.
    const uint32_t buddy = offset ^ (1u << log);
    const uint32_t buddyIndex = buddy / pool->unitSize;
    // Equal tags mean the buddy is free and whole. A buddy given out has a negative tag and one
    // that was split has a smaller one. The index test covers a region that ends before the buddy.
    if (buddyIndex >= pool->units || pool->entries[buddyIndex].tag != static_cast<int16_t>(log))
      break;
    Unlink(pool, log - kSmallestClassLog, buddyIndex);
    // Cleared so that an entry now inside a larger block is not taken for a block of its own.
    pool->entries[buddyIndex].tag = 0;
    if (buddy < offset) offset = buddy;
    ++log;
  }
  const uint32_t index = offset / pool->unitSize;
  pool->entries[index].tag = static_cast<int16_t>(log);
  PushFront(pool, log - kSmallestClassLog, index);
  int32_t status = GMM1_STATUS_DONE;
  if (list) {
    status = GMM1_STATUS_NO_ROUTINE;
    // A pool block has no link to its record, so the list is searched by address. The loop must
    // stop after a match, as the link it stands on has been released.
    for (Links* link = list->next; link != list; link = link->next) {
      auto* record = reinterpret_cast<OwnershipRecord*>(link);
      if (record->address != address) continue;
      ListUnlink(link);
      Release(space->recordArea, record);
      status = GMM1_STATUS_DONE;
      break;
    }
    if (status != GMM1_STATUS_DONE) space->reason = GMM1_REASON_FAILED;
  }
  UpdateLargest(pool);
  return status;
}

int32_t FreeTo(Space* space, void* address) {
  int32_t status = FreeSpace(space, nullptr, address);
  if (status != GMM1_STATUS_DONE && space->reason != GMM1_REASON_NOT_GIVEN_OUT)
    space->reason = GMM1_REASON_FAILED;
  return status;
}

// Applies the same rounding as AllocSpace, so the answer is the number of bytes a request really
// takes up.
int32_t QueryRound(Space* space, uint32_t size, uint32_t* rounded) {
  Pool* pool = AsPool(space);
  if (!RoundToPowerOfTwo(size > pool->unitSize ? size : pool->unitSize, rounded)) {
    space->reason = GMM1_REASON_TOO_LARGE;
    return GMM1_STATUS_REFUSED;
  }
  space->reason = GMM1_REASON_NONE;
  return GMM1_STATUS_DONE;
}

int32_t Remove(Space* space) {
  Pool* pool = AsPool(space);
  // Set ahead so that both early returns below leave this reason behind.
  space->reason = GMM1_REASON_FAILED;
  const GMM1_Handle parent = space->parent->self;
  QBSMEM_UNPOISON(pool->region, pool->regionLength);
  // The region goes first because its address is stored in the control block. If this fails, the
  // lock and the control block are still intact.
  if (Release(parent, pool->region) != GMM1_STATUS_DONE) return GMM1_STATUS_NO_ROUTINE;
  BSS1_DestroyLock(&space->lock);
  if (Release(parent, pool) != GMM1_STATUS_DONE) return GMM1_STATUS_NO_ROUTINE;
  return GMM1_STATUS_DONE;
}

const OperationTable kPoolOperations = {AllocWithoutList<AllocSpace>, FreeTo,  Remove, QueryRound,
                                        QueryLargestCommon,           nullptr, nullptr};
const SpaceStorageTable kPoolSpaceStorage = {AllocSpace, FreeSpace};

}  // namespace

int32_t CreatePool(Space* parent, const char name[8], uint32_t total, uint32_t smallest,
                   uint32_t largest, GMM1_Handle* handle) {
  int32_t reason = GMM1_REASON_NONE;
  if (total == 0) {
    reason = GMM1_REASON_POOL_EMPTY;
  } else if (largest < smallest || total < smallest) {
    reason = GMM1_REASON_TOO_SMALL;
  } else if (total < largest || total > kLargestPoolBlock) {
    // Blocks above the largest class have no list to go to.
    reason = GMM1_REASON_TOO_LARGE;
  }
  uint32_t regionLength = 0, unitSize = 0, topSize = 0;
  // Sizes under 256 are raised to the smallest class. A smallest of 100 and a largest of 3000 give
  // units of 256 and a top size of 4096.
  if (reason == GMM1_REASON_NONE &&
      (!RoundUp(total, 4096, &regionLength) ||
       !RoundToPowerOfTwo(smallest < 256 ? 256 : smallest, &unitSize) ||
       !RoundToPowerOfTwo(largest < 256 ? 256 : largest, &topSize)))
    reason = GMM1_REASON_TOO_LARGE;
  if (reason == GMM1_REASON_NONE && regionLength / unitSize > kMostPoolUnits)
    reason = GMM1_REASON_TOO_SMALL;
  if (reason != GMM1_REASON_NONE) {
    parent->reason = reason;
    return GMM1_STATUS_REFUSED;
  }
  const uint32_t units = regionLength / unitSize;
  // The entry table follows the Pool in the same allocation, so one release frees both.
  const uint32_t controlBytes = static_cast<uint32_t>(sizeof(Pool) + sizeof(PoolEntry) * units);
  void* storage = nullptr;
  int32_t status = Allocate(parent->self, controlBytes, &storage);
  if (status != GMM1_STATUS_DONE) {
    if (handle) *handle = GMM1_Handle{};
    return status;
  }
  void* region = nullptr;
  status = Allocate(parent->self, regionLength, &region);
  if (status != GMM1_STATUS_DONE) {
    // Control block and region are separate allocations; if the second fails the first must be
    // given back.
    Release(parent->self, storage);
    if (handle) *handle = GMM1_Handle{};
    return status;
  }
  std::memset(region, 0, regionLength);
  std::memset(storage, 0, controlBytes);
  auto* pool = static_cast<Pool*>(storage);
  Space* space = &pool->common;
  InitChild(space, parent, kPool, "PCS ", &kPoolOperations, &kPoolSpaceStorage, name);
  space->minimum = unitSize;
  space->maximum = topSize;
  space->roundSize = 16;
  pool->unitSize = unitSize;
  pool->region = static_cast<char*>(region);
  pool->regionLength = regionLength;
  pool->controlBytes = controlBytes;
  pool->entries = reinterpret_cast<PoolEntry*>(pool + 1);
  pool->units = static_cast<uint16_t>(units);
  pool->topLog = Log2(topSize);
  // The memset left the heads at 0, which is not the empty marker. They have to be set before the
  // first PushFront reads them.
  for (uint16_t& head : pool->classHeads) head = kNoEntry;
  QBSMEM_POISON(region, regionLength);
  uint32_t position = 0;
  // Lays out the largest blocks first, which keeps every block aligned to its size as buddy
  // merging requires. A region of 12288 with a top size of 8192 becomes one block of 8192 at 0 and
  // one of 4096 behind it.
  for (uint32_t log = pool->topLog + 1; log-- > Log2(unitSize);) {
    const uint32_t classSize = 1u << log;
    while (regionLength - position * unitSize >= classSize) {
      pool->entries[position].tag = static_cast<int16_t>(log);
      PushFront(pool, log - kSmallestClassLog, position);
      position += classSize / unitSize;
    }
  }
  UpdateLargest(pool);
  LinkChild(parent, space, false);
  parent->reason = GMM1_REASON_NONE;
  if (handle) *handle = space->self;
  return GMM1_STATUS_DONE;
}

}  // namespace qbsmem
