// The kinds of storage space through the public calls: names, sizes and their refusals,
// the block layouts that show in the totals, merging, owners and destruction.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "area.h"
#include "counting_pages.h"
#include "heap.h"
#include "pool.h"
#include "qtest/trace_capture.h"
#include "store.h"

using namespace qbsmem_test;
using qbsmem::ControlBlockBytes;
using qbsmem::kAreaBlockHeader;
using qbsmem::kHeapBlockHeader;
using qbsmem::kHeapSegmentOverhead;
using qbsmem::kSegmentUnit;

namespace {

// Exercises areas, heaps, pools, owners and stores through the public calls, on stores whose page
// routines count what is out. Most checks compare totals before and after a step: the parent's
// allocated bytes, the pages out, or a pool's free blocks by class. Layout is proved the same way,
// by requests sized to fill a segment exactly, so that one more byte or block must show as a new
// page. Cases on the fixture share one store, which is destroyed at the end; those that destroy or
// limit a store themselves define their own.
constexpr uint32_t kBigStore = 1u << 20;

// Gives each case a fresh 1 MiB store and makers for child spaces. A maker records a failure but
// does not stop the case, and returns whatever handle it has.
class Spaces : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = DefineCountingStore(&pages_, kBigStore);
    ASSERT_NE(nullptr, store_.space);
  }
  // Destroying the store takes the spaces still under it along, so cases need not clean up. The
  // test for null matters because this runs even when SetUp failed.
  void TearDown() override {
    if (store_.space) {
      EXPECT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(store_));
    }
  }
  // An empty parent handle stands for the fixture's store.
  GMM1_Handle Area(uint32_t minimum, uint32_t maximum, GMM1_Handle parent = {}) {
    GMM1_Handle area{};
    EXPECT_EQ(GMM1_STATUS_DONE,
              GMM1_CreateArea(parent.space ? parent : store_, "AREA", 0, minimum, maximum, &area));
    return area;
  }
  GMM1_Handle Heap(uint32_t size) {
    GMM1_Handle heap{};
    EXPECT_EQ(GMM1_STATUS_DONE, GMM1_CreateHeap(store_, "HEAP", 0, size, &heap));
    return heap;
  }
  GMM1_Handle Pool(uint32_t total, uint32_t smallest, uint32_t largest) {
    GMM1_Handle pool{};
    EXPECT_EQ(GMM1_STATUS_DONE,
              GMM1_CreatePool(store_, "POOL", 0, total, smallest, largest, &pool));
    return pool;
  }
  CountingPages pages_;
  GMM1_Handle store_{};
};

// ---- Names ---------------------------------------------------------------------------

enum class Made { kStore, kArea, kHeap, kPool, kOwner };

// Makes a space of any kind with fixed, valid sizes, so that only the name can cause a refusal.
// The reason comes back by two routes: a store has no parent and writes it through its own
// argument, while for the other kinds it is read from the parent store.
int32_t Make(Made kind, GMM1_Handle store, CountingPages* pages, const char* name, uint32_t length,
             GMM1_Handle* made, int32_t* reason) {
  int32_t status = 0;
  switch (kind) {
    case Made::kStore:
      status = GMM1_DefineStore(pages, CountingPages::Get, CountingPages::Free, name, length,
                                kBigStore, made, reason);
      return status;
    case Made::kArea:
      status = GMM1_CreateArea(store, name, length, 16, 64, made);
      break;
    case Made::kHeap:
      status = GMM1_CreateHeap(store, name, length, 8192, made);
      break;
    case Made::kPool:
      status = GMM1_CreatePool(store, name, length, 4096, 256, 1024, made);
      break;
    case Made::kOwner:
      status = GMM1_CreateOwner(store, name, length, made);
      break;
  }
  *reason = ReasonOf(store);
  return status;
}

TEST_F(Spaces, NamesOfEightCharactersAreKeptAndLongerOrMissingOnesRefused) {
  struct Case {
    Made kind;
    int32_t badNameReason;
  };
  const Case cases[] = {{Made::kStore, GMM1_REASON_BAD_NAME},
                        {Made::kArea, GMM1_REASON_BAD_NAME},
                        {Made::kHeap, GMM1_REASON_BAD_HEAP_NAME},
                        {Made::kPool, GMM1_REASON_BAD_NAME},
                        {Made::kOwner, GMM1_REASON_BAD_NAME}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    GMM1_Handle made{};
    int32_t reason = -1;
    ASSERT_EQ(GMM1_STATUS_DONE, Make(c.kind, store_, &pages_, "EIGHTCHR", 8, &made, &reason));
    char name[8];
    uint32_t length = 0;
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_QuerySpaceName(made, name, sizeof name, &length));
    EXPECT_EQ("EIGHTCHR", std::string(name, 8));
    EXPECT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(made));

    made = GMM1_Handle{1, 0, &made};
    // Nine characters is one over what a name field holds. The name is refused as a whole, not cut
    // to eight.
    EXPECT_EQ(GMM1_STATUS_REFUSED, Make(c.kind, store_, &pages_, "NINECHARS", 9, &made, &reason));
    EXPECT_EQ(c.badNameReason, reason);
    made = GMM1_Handle{1, 0, &made};
    EXPECT_EQ(GMM1_STATUS_REFUSED, Make(c.kind, store_, &pages_, nullptr, 0, &made, &reason));
    EXPECT_EQ(c.badNameReason, reason);
    // A NUL-terminated name (length 0) is padded with blanks.
    ASSERT_EQ(GMM1_STATUS_DONE, Make(c.kind, store_, &pages_, "ABC", 0, &made, &reason));
    char three[3];
    // A buffer that is too short gets the first three characters, and the call still succeeds;
    // length reports the full stored 8.
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_QuerySpaceName(made, three, sizeof three, &length));
    EXPECT_EQ("ABC", std::string(three, 3));
    EXPECT_EQ(8u, length);
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_QuerySpaceName(made, name, sizeof name, &length));
    EXPECT_EQ("ABC     ", std::string(name, 8));
    EXPECT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(made));
  }
}

// ---- Sizes ---------------------------------------------------------------------------

TEST_F(Spaces, SizesOutsideASpacesLimitsAreRefusedWithTheirReason) {
  // The maximum of 88 takes effect as 96, the next multiple of 16, so the 100 below, which rounds
  // to 112, is too large.
  GMM1_Handle area = Area(1, 88);
  GMM1_Handle heap = Heap(8192);
  GMM1_Handle pool = Pool(4096, 256, 1024);
  struct Case {
    const char* what;
    GMM1_Handle space;
    uint32_t size;
    int32_t reason;
  };
  // Every refusal must leave its reason on the space that was asked, not on its parent. Rounding
  // in 32 bits would turn each of the three wrapping sizes into 0: 0xFFFFFFF8 to a multiple of 16,
  // 0xFFFFFFF0 to one of 32 and 0xFFFFF001 to one of 4096.
  const Case cases[] = {
      {"store size 0", store_, 0, GMM1_REASON_TOO_SMALL},
      {"area size 0", area, 0, GMM1_REASON_TOO_SMALL},
      {"heap size 0", heap, 0, GMM1_REASON_TOO_SMALL},
      {"pool size 0", pool, 0, GMM1_REASON_TOO_SMALL},
      {"pool below its unit", pool, 100, GMM1_REASON_TOO_SMALL},
      {"area above its maximum", area, 100, GMM1_REASON_TOO_LARGE},
      {"heap above its page", heap, 8192 - kHeapSegmentOverhead + 1, GMM1_REASON_TOO_LARGE},
      {"pool above its top", pool, 1025, GMM1_REASON_TOO_LARGE},
      {"store above its limit", store_, kBigStore + 1, GMM1_REASON_TOO_LARGE},
      // Rounding that would wrap past 32 bits is refused, never turned into a small block.
      {"area wrapping", area, 0xFFFFFFF8u, GMM1_REASON_TOO_LARGE},
      {"heap wrapping", heap, 0xFFFFFFF0u, GMM1_REASON_TOO_LARGE},
      {"store wrapping", store_, 0xFFFFF001u, GMM1_REASON_TOO_LARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* address = &address;
    EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_AllocateStorage(c.space, c.size, &address));
    EXPECT_EQ(c.reason, ReasonOf(c.space));
  }
  // A null result pointer and a null block address are refused before the size or the block is
  // looked at, with a reason of their own.
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_AllocateStorage(area, 16, nullptr));
  EXPECT_EQ(GMM1_REASON_NULL_ARGUMENT, ReasonOf(area));
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_FreeStorage(area, nullptr));
  EXPECT_EQ(GMM1_REASON_NULL_ARGUMENT, ReasonOf(area));
  uint32_t rounded = 0;
  // The power of two at or above 0xF0000000 is 2^32, which 32 bits cannot hold; 300 goes up to
  // 512.
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_QueryRoundSize(pool, 0xF0000000u, &rounded));
  EXPECT_EQ(GMM1_STATUS_DONE, GMM1_QueryRoundSize(pool, 300, &rounded));
  EXPECT_EQ(512u, rounded);
}

// ---- Areas ---------------------------------------------------------------------------

TEST_F(Spaces, AreaBlocksAreRoundedToSixteenBetweenItsMinimumAndMaximum) {
  GMM1_Handle area = Area(1, 88);
  uint32_t expected = 0;
  // The sizes 1, 17, 33, 49, 65 and 81 become 16, 32, 48, 64, 80 and 96, so the total climbs to
  // 336. The last one shows that a block may exceed the 88 given at creation, as the maximum is
  // rounded as well.
  for (uint32_t size = 1; size <= 96; size += 16) {
    void* address = nullptr;
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, size, &address)) << size;
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(address) % 16);
    expected += (size + 15) / 16 * 16;
    EXPECT_EQ(expected, Allocated(area)) << size;
  }
  void* address = nullptr;
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_AllocateStorage(area, 100, &address));
  EXPECT_EQ(GMM1_REASON_TOO_LARGE, ReasonOf(area));

  // Creation: a maximum whose blocks would not fit the parent, and sizes that do not fit.
  GMM1_Handle refused{};
  // The subarea's blocks of 96 equal the parent's largest, which leaves no room for what a segment
  // needs besides the block.
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_CreateArea(area, "SUB", 0, 16, 96, &refused));
  EXPECT_EQ(GMM1_REASON_TOO_LARGE, ReasonOf(area));
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_CreateArea(store_, "SUB", 0, 0, 96, &refused));
  EXPECT_EQ(GMM1_REASON_TOO_SMALL, ReasonOf(store_));
  // A maximum below the minimum counts as too small, as does the minimum of 0 above.
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_CreateArea(store_, "SUB", 0, 64, 32, &refused));
  EXPECT_EQ(GMM1_REASON_TOO_SMALL, ReasonOf(store_));
}

TEST_F(Spaces, FreedNeighboursInAnAreaAreNotMerged) {
  // What is left of one page after three headers and two blocks of 32, so the third request fills
  // the segment to its end. Without it, the later request for 64 could be met from the tail and
  // would prove nothing.
  const uint32_t restAfterTwo = kSegmentUnit - 3 * kAreaBlockHeader - 64;
  GMM1_Handle area = Area(16, restAfterTwo);
  void *first = nullptr, *second = nullptr, *rest = nullptr;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, 32, &first));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, 32, &second));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, restAfterTwo, &rest));
  EXPECT_EQ(static_cast<char*>(first) + 32 + kAreaBlockHeader, second);
  // Taken after the segment exists, so the only later change can be a second segment.
  const uint32_t storeBefore = Allocated(store_);
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(area, first));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(area, second));
  // The sum is 64 while the largest block is 32: the two neighbours lie side by side but stay
  // separate.
  EXPECT_EQ(64u, FreeBytes(area));
  uint32_t largest = 0;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_QueryLargest(area, &largest));
  EXPECT_EQ(32u, largest);

  void* joint = nullptr;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, 64, &joint));
  EXPECT_NE(first, joint);
  // Neither free block holds 64 bytes, so the area had to fetch another page from the store.
  EXPECT_EQ(storeBefore + kSegmentUnit, Allocated(store_));
  // A freed block is not freed twice.
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_FreeStorage(area, first));
  EXPECT_EQ(GMM1_REASON_FAILED, ReasonOf(area));
}

TEST_F(Spaces, AnAreaBlockOfAPageMakesASegmentOfTwoPages) {
  GMM1_Handle area = Area(16, 8192);
  // Taken after the area's control block was allocated, so the difference is segments and
  // descriptor pages only.
  const uint32_t storeBefore = Allocated(store_);
  void* address = nullptr;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, 4096, &address));
  // The area's own descriptors serve the first segment: no descriptor page is taken.
  EXPECT_EQ(storeBefore + 2 * kSegmentUnit, Allocated(store_));
  EXPECT_EQ(4096u, Allocated(area));
  // The segment holds two headers, one for the block given out and one for the free rest. The 4096
  // bytes and a header do not fit in one page, hence the second.
  EXPECT_EQ(2 * kSegmentUnit - kAreaBlockHeader - 4096 - kAreaBlockHeader, FreeBytes(area));
}

TEST_F(Spaces, AnAreaTakesADescriptorPageOnceItsOwnDescriptorsAreUsed) {
  // The number of segment descriptors that fit behind the area's control block, up to the end of
  // the storage taken for it.
  const uint32_t own =
      (ControlBlockBytes(sizeof(qbsmem::Area), qbsmem::kStorePage) - sizeof(qbsmem::Area)) /
      sizeof(qbsmem::AreaSegment);
  GMM1_Handle area = Area(16, 4096);
  const uint32_t storeBefore = Allocated(store_);
  void* address = nullptr;
  // Each request of 4096 fills a segment of its own.
  for (uint32_t i = 0; i < own; ++i)
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, 4096, &address));
  EXPECT_EQ(storeBefore + own * 2 * kSegmentUnit, Allocated(store_));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, 4096, &address));
  // One request more than there are own descriptors costs its segment of two pages and one extra
  // page of descriptors.
  EXPECT_EQ(storeBefore + (own + 1) * 2 * kSegmentUnit + kSegmentUnit, Allocated(store_));
}

// ---- Stores --------------------------------------------------------------------------

TEST(Stores, AStoreRoundsToPagesAndComparesOnlyRoundedLengthsWithItsLimit) {
  // Goes through the space-storage table, as child spaces do, because the public call refuses
  // sizes above the limit before the store's routine sees them.
  CountingPages pages;
  GMM1_Handle handle = DefineCountingStore(&pages, 8192);
  ASSERT_NE(nullptr, handle.space);
  auto* space = static_cast<qbsmem::Space*>(handle.space);
  auto* store = static_cast<qbsmem::Store*>(handle.space);
  // Starts non-null so that the refused call can be seen to clear it.
  void* address = &address;
  pages.lastRequest = 0;
  const uint32_t before = Allocated(handle);
  EXPECT_EQ(GMM1_STATUS_NO_STORAGE,
            space->spaceStorage->allocSpace(space, 9000, &store->blocks, &address));
  EXPECT_EQ(GMM1_REASON_FAILED, ReasonOf(handle));
  EXPECT_EQ(nullptr, address);
  // 9000 rounds to 12288, above the limit of 8192, and is refused without a call to the page
  // routine.
  EXPECT_EQ(0u, pages.lastRequest);
  ASSERT_EQ(GMM1_STATUS_DONE,
            space->spaceStorage->allocSpace(space, 12288, &store->blocks, &address));
  // 12288 is a multiple of the page already, so it is never rounded or compared with the limit.
  EXPECT_EQ(12288u, pages.lastRequest);
  EXPECT_EQ(before + 12288u, Allocated(handle));
  EXPECT_EQ(0u, FreeBytes(handle));
  void* small = nullptr;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(handle, 1, &small));
  EXPECT_EQ(4096u, pages.lastRequest);
  EXPECT_EQ(0u, FreeBytes(handle));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(handle, small));
  // The block left the store's list with the first release, so the second finds no match and
  // reports failure.
  EXPECT_EQ(GMM1_STATUS_NO_ROUTINE, GMM1_FreeStorage(handle, small));
  EXPECT_EQ(GMM1_REASON_FAILED, ReasonOf(handle));
  EXPECT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(handle));
  // Only the block the caller still holds is left out.
  EXPECT_EQ(12288u, pages.bytesOut.load());
}

TEST(Stores, AStoreTakesDescriptorPagesWhenItsControlPageIsFull) {
  CountingPages pages;
  // The limit of one page bounds a single request, not the sum, so the loop can take far more.
  GMM1_Handle handle = DefineCountingStore(&pages, 4096);
  std::vector<void*> blocks;
  const uint64_t start = pages.bytesOut;
  // The store's own two areas each took a control block already.
  for (uint32_t i = 0; i < qbsmem::kDescriptorsPerControlPage; ++i) {
    void* address = nullptr;
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(handle, 4096, &address));
    blocks.push_back(address);
  }
  // More went out than the blocks account for: the excess is the descriptor page, because the
  // descriptors already used by the areas leave too few for the loop.
  EXPECT_GT(pages.bytesOut - start, blocks.size() * 4096u);
  for (void* block : blocks) ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(handle, block));
  EXPECT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(handle));
  // Removing the store also gave back the descriptor page and the pages of its two areas.
  EXPECT_EQ(0u, pages.bytesOut.load());
}

TEST(Stores, AStoreWhoseControlPageCannotBeHadIsNotMade) {
  // Filled with a non-null space beforehand, so the null at the end shows that the failed call
  // emptied it.
  GMM1_Handle handle{1, 0, &handle};
  int32_t reason = -1;
  auto refuse = [](void*, uint32_t, void** address) -> int32_t {
    *address = nullptr;
    return 3;
  };
  auto ignore = [](void*, uint32_t, void*) -> int32_t { return 0; };
  // The routine's 3 comes back unchanged as the status of the call.
  EXPECT_EQ(3, GMM1_DefineStore(nullptr, refuse, ignore, "NONE", 0, 8192, &handle, &reason));
  EXPECT_EQ(GMM1_REASON_NO_CONTROL_PAGE, reason);
  EXPECT_EQ(nullptr, handle.space);
}

// ---- Heaps ---------------------------------------------------------------------------

TEST_F(Spaces, HeapRequestsAreRoundedToThirtyTwo) {
  GMM1_Handle heap = Heap(8192);
  void* address = nullptr;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(heap, 1, &address));
  EXPECT_EQ(32u, Allocated(heap));
  // Cutting 32 bytes off the free block also costs a header, which the remaining part needs for
  // itself.
  EXPECT_EQ(8192 - kHeapSegmentOverhead - 32 - kHeapBlockHeader, FreeBytes(heap));
}

TEST_F(Spaces, HeapBlocksFreedFirstThirdSecondBecomeOneBlock) {
  GMM1_Handle heap = Heap(4096);
  const uint32_t whole = 4096 - kHeapSegmentOverhead;
  void *first = nullptr, *second = nullptr, *third = nullptr;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(heap, 64, &first));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(heap, 64, &second));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(heap, 64, &third));
  // The middle block goes last, so its release has to join free neighbours on both sides at once.
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(heap, first));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(heap, third));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(heap, second));
  // Only a complete merge reaches this sum, since every header still standing between blocks would
  // be missing from it.
  EXPECT_EQ(whole, FreeBytes(heap));
  EXPECT_EQ(0u, Allocated(heap));
  // The merged block starts at the first block's header: the whole segment fits there.
  void* again = nullptr;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(heap, whole, &again));
  EXPECT_EQ(first, again);
  // The second block's old address now lies inside the merged block and is no block of its own any
  // more.
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_FreeStorage(heap, second));
  EXPECT_EQ(GMM1_REASON_FAILED, ReasonOf(heap));
}

TEST_F(Spaces, AHeapOfSizeZeroTakesTheParentsMaximum) {
  CountingPages pages;
  GMM1_Handle store = DefineCountingStore(&pages, 131072);
  GMM1_Handle heap{};
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateHeap(store, "ZERO", 0, 0, &heap));
  uint32_t page = 0;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_QueryPageSize(heap, &page));
  EXPECT_EQ(131072u, page);
  void* address = nullptr;
  // The largest request is 64 bytes below the page of 131072; one byte more is refused.
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(heap, 131008, &address));
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_AllocateStorage(heap, 131009, &address));
  EXPECT_EQ(GMM1_REASON_TOO_LARGE, ReasonOf(heap));

  GMM1_Handle refused{};
  // One byte above the parent's maximum. The refusal is recorded on the parent, since no heap
  // exists to carry it.
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_CreateHeap(store, "BIG", 0, 131073, &refused));
  EXPECT_EQ(GMM1_REASON_TOO_LARGE, ReasonOf(store));
  // The heap page is a multiple of the parent's page, here above the area's maximum.
  GMM1_Handle area{};
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateArea(store, "TINY", 0, 16, 64, &area));
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_CreateHeap(area, "SMALL", 0, 64, &refused));
  EXPECT_EQ(GMM1_REASON_TOO_LARGE, ReasonOf(area));
  EXPECT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(store));
  EXPECT_EQ(0u, pages.bytesOut.load());
}

TEST_F(Spaces, AHeapMadeAndRemovedAgainAndAgainGivesBackItsDescriptorPages) {
  // Taken before any heap exists, so equality after each round covers the control block, the
  // segments and the descriptor pages together. Repeating the round would show a page left behind
  // each time as a growing difference.
  const uint32_t before = Allocated(store_);
  for (int round = 0; round < 3; ++round) {
    GMM1_Handle heap = Heap(4096);
    std::vector<void*> blocks;
    // More segments than the heap's control block has descriptors for.
    for (int i = 0; i < 40; ++i) {
      void* address = nullptr;
      ASSERT_EQ(GMM1_STATUS_DONE,
                GMM1_AllocateStorage(heap, 4096 - kHeapSegmentOverhead, &address));
    }
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(heap));
    EXPECT_EQ(before, Allocated(store_)) << round;
  }
}

// ---- Pools ---------------------------------------------------------------------------

std::vector<int> ClassCounts(GMM1_Handle handle) {
  // Counts a pool's free blocks by size class by walking each class's chain in the control block.
  // Entry numbers start at 1, so number e is found at entries[e - 1]. In the pools made here class
  // 0 is 256 bytes and each class doubles: class 2 is 1024 and class 11 is 524288.
  auto* pool = static_cast<qbsmem::Pool*>(handle.space);
  std::vector<int> counts(qbsmem::kPoolClasses);
  for (uint32_t cls = 0; cls < qbsmem::kPoolClasses; ++cls)
    for (uint16_t e = pool->classHeads[cls]; e != qbsmem::kNoEntry; e = pool->entries[e - 1].next)
      ++counts[cls];
  return counts;
}

TEST_F(Spaces, APoolSplitsOnAllocationAndMergesWithTheBuddyOnRelease) {
  GMM1_Handle pool = Pool(4096, 256, 1024);
  // 4096 bytes cut into blocks of the largest size, 1024, give four in class 2.
  const std::vector<int> carved = {0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(carved, ClassCounts(pool));
  uint32_t largest = 0;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_QueryLargest(pool, &largest));
  EXPECT_EQ(1024u, largest);
  void* block = nullptr;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(pool, 300, &block));
  // The request for 300 rounds to 512: one block of 1024 is split, one half is given out, and the
  // other is left in class 1 beside three whole ones.
  const std::vector<int> split = {0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(split, ClassCounts(pool));
  // Inside the block, and the block twice, are not blocks the pool gave out.
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_FreeStorage(pool, static_cast<char*>(block) + 256));
  EXPECT_EQ(GMM1_REASON_NOT_GIVEN_OUT, ReasonOf(pool));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(pool, block));
  // The counts of the start return only if the freed half joined its buddy again; otherwise class
  // 1 would hold two.
  EXPECT_EQ(carved, ClassCounts(pool));
  EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_FreeStorage(pool, block));
  EXPECT_EQ(GMM1_REASON_NOT_GIVEN_OUT, ReasonOf(pool));
  // A pool keeps no totals.
  uint32_t total = 0;
  EXPECT_EQ(GMM1_STATUS_NO_ROUTINE, GMM1_QueryAllocated(pool, &total));
  EXPECT_EQ(GMM1_REASON_FAILED, ReasonOf(pool));
  EXPECT_EQ(GMM1_STATUS_NO_ROUTINE, GMM1_QueryFree(pool, &total));
}

TEST_F(Spaces, PoolsThatCannotBeCarvedAreRefusedBeforeAnythingIsTaken) {
  struct Case {
    uint32_t total, smallest, largest;
    int32_t reason;
  };
  // In order: nothing to carve, a smallest size above the largest, a total below the smallest
  // size, and a largest size above the total. 524289 is one byte more than the top class, 256 <<
  // 11.
  const Case cases[] = {
      {0, 256, 1024, GMM1_REASON_POOL_EMPTY},
      {4096, 2048, 1024, GMM1_REASON_TOO_SMALL},
      {1024, 2048, 2048, GMM1_REASON_TOO_SMALL},
      {1024, 256, 2048, GMM1_REASON_TOO_LARGE},
      // Beyond the largest class.
      {524289, 256, 1024, GMM1_REASON_TOO_LARGE},
      {0xFFFFFFFFu, 256, 0xFFFFFFFFu, GMM1_REASON_TOO_LARGE},
  };
  const uint32_t before = Allocated(store_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    GMM1_Handle pool{};
    EXPECT_EQ(GMM1_STATUS_REFUSED,
              GMM1_CreatePool(store_, "POOL", 0, c.total, c.smallest, c.largest, &pool));
    EXPECT_EQ(c.reason, ReasonOf(store_));
    // The store's total is the same after each refusal, so not even a control block was taken.
    EXPECT_EQ(before, Allocated(store_));
  }
  GMM1_Handle largest = Pool(524288, 256, 524288);
  // The largest possible pool is a single block in the last class.
  const std::vector<int> one = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(one, ClassCounts(largest));
}

// ---- Owners --------------------------------------------------------------------------

TEST_F(Spaces, RemovingAnOwnerGivesBackExactlyTheBlocksItTook) {
  // A store's own total counts only the blocks it gave out itself; its page routine
  // sees the owner's.
  auto pagesOut = [this](GMM1_Handle) { return static_cast<uint32_t>(pages_.bytesOut); };
  // Wrapped so that both ways of measuring have the same signature and fit the table below.
  auto allocated = [](GMM1_Handle parent) { return Allocated(parent); };
  struct Case {
    const char* parentKind;
    GMM1_Handle parent;
    std::function<uint32_t(GMM1_Handle)> measure;
  };
  const Case cases[] = {{"area", Area(16, 1024), allocated},
                        {"heap", Heap(8192), allocated},
                        {"store", store_, pagesOut}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parentKind);
    // Taken directly from the parent, not through the owner. It must outlive the owner, which the
    // release at the end of the round confirms.
    void* kept = nullptr;
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(c.parent, 48, &kept));
    GMM1_Handle owner{};
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateOwner(c.parent, "OWNER", 0, &owner));
    // Measured once the owner exists, so what making the owner cost is not part of the comparison.
    const uint32_t before = c.measure(c.parent);
    void* taken[3] = {};
    const uint32_t sizes[3] = {16, 100, 512};
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(owner, sizes[i], &taken[i]));
    // An owner keeps no total of its own to report: it answers with the parent's, in which the
    // block of 48 is included.
    EXPECT_EQ(Allocated(c.parent), Allocated(owner));
    EXPECT_GT(c.measure(c.parent), before);
    // One block is given back early through the owner, so removal has to release the other two and
    // must not release this one again.
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(owner, taken[1]));
    EXPECT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(owner));
    EXPECT_EQ(before, c.measure(c.parent));
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(c.parent, kept));
  }
}

TEST_F(Spaces, AnOwnerOnAPoolGivesItsBlocksBack) {
  GMM1_Handle pool = Pool(4096, 256, 1024);
  GMM1_Handle owner{};
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateOwner(pool, "OWNER", 0, &owner));
  void *a = nullptr, *b = nullptr;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(owner, 256, &a));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(owner, 1024, &b));
  EXPECT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(owner));
  const std::vector<int> carved = {0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // A pool has no totals to compare, so the class counts stand in. The block of 256 came from
  // splitting a 1024, and four whole blocks show that it merged all the way back.
  EXPECT_EQ(carved, ClassCounts(pool));
}

// ---- Destruction and handles -----------------------------------------------------------

TEST(Destruction, DestroyingAStoreDestroysItsTreeAndGivesBackEveryPage) {
  CountingPages pages;
  GMM1_Handle store = DefineCountingStore(&pages, 1u << 20);
  // The tree is three levels deep below the store: area and heap under the store, pool, owner and
  // deep under the area, and inner under the owner.
  GMM1_Handle area{}, heap{}, pool{}, owner{}, deep{}, inner{};
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateArea(store, "AREA", 0, 16, 8192, &area));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateHeap(store, "HEAP", 0, 8192, &heap));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreatePool(area, "POOL", 0, 4096, 256, 1024, &pool));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateOwner(area, "OWNER", 0, &owner));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateOwner(owner, "INNER", 0, &inner));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateArea(area, "DEEP", 0, 16, 256, &deep));
  void* address = nullptr;
  // Every space gives out a block first, so that destruction meets segments and ownership records
  // in use. Nothing is taken from the store directly, as such a block would stay out.
  for (GMM1_Handle space : {area, heap, pool, owner, deep, inner})
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(space, 256, &address));
  EXPECT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(store));
  EXPECT_EQ(0u, pages.bytesOut.load());
  // The handles of children fail just like the store's own, although only the store was named in
  // the call.
  for (GMM1_Handle space : {store, area, heap, pool, owner, deep, inner}) {
    int32_t reason = -1;
    EXPECT_EQ(GMM1_STATUS_BAD_HANDLE, GMM1_DiagnoseSpace(space, &reason));
    EXPECT_EQ(GMM1_REASON_FAILED, reason);
    EXPECT_EQ(GMM1_STATUS_BAD_HANDLE, GMM1_AllocateStorage(space, 16, &address));
    EXPECT_EQ(GMM1_STATUS_BAD_HANDLE, GMM1_DestroySpace(space));
  }
}

TEST_F(Spaces, AHandleUsedAfterDestroyAnswersBadHandleEvenWhenTheBlockIsReused) {
  GMM1_Handle first = Area(16, 64);
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(first));
  // The next area takes the same control block; the old handle's check number still
  // matches, but the handle is no longer that of a live space when a third looks.
  GMM1_Handle second = Area(16, 64);
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(second));
  uint32_t total = 0;
  EXPECT_EQ(GMM1_STATUS_BAD_HANDLE, GMM1_QueryAllocated(first, &total));
  EXPECT_EQ(GMM1_STATUS_BAD_HANDLE, GMM1_FreeStorage(first, &total));
  // Points at a live space but does not carry that space's check number, so the address alone is
  // not enough.
  GMM1_Handle forged{2, 0, store_.space};
  EXPECT_EQ(GMM1_STATUS_BAD_HANDLE, GMM1_QueryAllocated(forged, &total));
  EXPECT_EQ(GMM1_STATUS_BAD_HANDLE, GMM1_QueryAllocated(GMM1_Handle{}, &total));
  GMM1_Handle child{1, 0, &child};
  EXPECT_EQ(GMM1_STATUS_BAD_HANDLE, GMM1_CreateArea(first, "X", 0, 16, 64, &child));
  EXPECT_EQ(&child, child.space);  // left untouched
}

TEST_F(Spaces, FillBytesReachBlocksAndTheChildrenMadeAfterThem) {
  // The area made before takes its segment before the store fills what it gives out.
  GMM1_Handle before = Area(16, 64);
  void* early = nullptr;
  // Makes the area fetch its segment now, while the pages still come zeroed from the counting
  // routine. The later request for 48 fits in the same segment, which is why it reads 0x00.
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(before, 16, &early));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_SetInitByte(store_, 0x55));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_SetEraseByte(store_, 0xAA));
  // Children take over the fill settings of the parent when they are made; the earlier area keeps
  // its own.
  GMM1_Handle after = Area(16, 64);
  GMM1_Handle heap = Heap(8192);
  struct Case {
    const char* what;
    GMM1_Handle space;
    int expected;
  };
  const Case cases[] = {{"area made before", before, 0x00},
                        {"area made after", after, 0x55},
                        {"heap made after", heap, 0x55}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* address = nullptr;
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(c.space, 48, &address));
    const auto* bytes = static_cast<const unsigned char*>(address);
    for (int i = 0; i < 48; ++i) ASSERT_EQ(c.expected, bytes[i]) << i;
  }
  // A store block is filled over its whole length.
  void* page = nullptr;
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(store_, 4096, &page));
  EXPECT_EQ(0x55, static_cast<unsigned char*>(page)[4095]);
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(store_, page));
}

// Freed heap blocks, merged with their free neighbours in every order, hold the erase byte
// over the whole merged block, the headers it took in included: a block given out again
// (without an init byte) shows nothing of what was written there before. So too when the
// erase byte is set on a heap whose free blocks held other bytes.
TEST_F(Spaces, MergedHeapBlocksHoldTheEraseByteOverTheirWholeLength) {
  constexpr uint32_t kBlock = 64;
  // The length of three merged blocks: the first header goes on serving the merged block, and the
  // two inner ones become part of its storage.
  constexpr uint32_t kThree = 3 * kBlock + 2 * kHeapBlockHeader;
  auto given = [](GMM1_Handle heap, uint32_t length) {
    void* address = nullptr;
    EXPECT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(heap, length, &address));
    return static_cast<unsigned char*>(address);
  };
  // Reports the index of the first byte that differs, which tells whether a block or one of the
  // absorbed headers was missed.
  auto holds = [](const unsigned char* bytes, uint32_t length, int byte) {
    for (uint32_t i = 0; i < length; ++i)
      if (bytes[i] != byte) return ::testing::AssertionFailure() << "byte " << i;
    return ::testing::AssertionSuccess();
  };
  struct Case {
    const char* what;
    int order[3];  // which of the three blocks is freed first, second, third
    bool eraseSetLater;
  };
  // The store has no erase byte until the cases after the first set it.
  const Case cases[] = {{"erase byte set on the heap later", {0, 2, 1}, true},
                        {"first, third, second", {0, 2, 1}, false},
                        {"third, second, first", {2, 1, 0}, false},
                        {"second, first, third", {1, 0, 2}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set on the store before the heap is made, so the heap inherits it. It stays set for the
    // cases that follow.
    if (!c.eraseSetLater) ASSERT_EQ(GMM1_STATUS_DONE, GMM1_SetEraseByte(store_, 0xAA));
    GMM1_Handle heap = Heap(8192);
    if (c.eraseSetLater) {
      // Free blocks that hold what was written before the erase byte was set.
      unsigned char* early = given(heap, kThree + kBlock);
      std::memset(early, 0x22, kThree + kBlock);
      ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(heap, early));
      ASSERT_EQ(GMM1_STATUS_DONE, GMM1_SetEraseByte(heap, 0xAA));
    }
    unsigned char* blocks[3] = {};
    for (unsigned char*& block : blocks) {
      block = given(heap, kBlock);
      // Marks the blocks with a value other than the erase byte, so that anything left over is
      // seen.
      std::memset(block, 0x11, kBlock);
    }
    unsigned char* last = given(heap, kBlock);  // keeps the three apart from the rest
    for (int i : c.order) ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(heap, blocks[i]));
    unsigned char* again = given(heap, kThree);
    // The request for the merged length lands on the first block only if all three became one.
    EXPECT_EQ(blocks[0], again);
    EXPECT_TRUE(holds(again, kThree, 0xAA));
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(heap, last));
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(heap, again));
    const uint32_t whole = 8192 - kHeapSegmentOverhead;
    // With every block free the heap is one block again. Asking for all of it checks the places of
    // the remaining headers as well.
    EXPECT_TRUE(holds(given(heap, whole), whole, 0xAA));
    EXPECT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(heap));
  }
}

TEST(Calls, QueryFunctionSetDoesNothing) { EXPECT_EQ(0, GMM1_QueryFunctionSet()); }

TEST_F(Spaces, DetailTraceNamesEveryBlockGivenOutAndTakenBack) {
  GMM1_Handle area = Area(16, 64);
  void* address = nullptr;
  char given[96], taken[64];
  {
    qtest::TraceCapture trace("DETAIL OUTPUT");
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, 20, &address));
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(area, address));
    // The size in the trace line is the rounded one, 32 for a request of 20.
    snprintf(given, sizeof given, "GMM1_AllocateStorage(0): Addr=%p, Size=32", address);
    snprintf(taken, sizeof taken, "GMM1_FreeStorage(0): Addr=%p", address);
    EXPECT_TRUE(trace.Has(given)) << given;
    EXPECT_TRUE(trace.Has(taken)) << taken;
  }
  {
    // Entry and exit lines name the call and carry its status, failures included.
    qtest::TraceCapture trace("ENTRY");
    uint32_t total = 0;
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, 20, &address));
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(area, address));
    ASSERT_EQ(GMM1_STATUS_REFUSED, GMM1_FreeStorage(area, nullptr));
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_QueryAllocated(area, &total));
    ASSERT_EQ(GMM1_STATUS_BAD_HANDLE, GMM1_QueryAllocated(GMM1_Handle{}, &total));
    struct Expected {
      const char* call;
      int entries;
      std::vector<std::string> exits;
    };
    // The failing calls are counted too: a refused release exits with 1 and a query on an empty
    // handle with 2, each after its entry line. The exits are compared in the order of the calls.
    const Expected cases[] = {
        {"GMM1_AllocateStorage", 1, {"Exit: 0x0"}},
        {"GMM1_FreeStorage", 2, {"Exit: 0x0", "Exit: 0x1"}},
        {"GMM1_QueryAllocated", 2, {"Exit: 0x0", "Exit: 0x2"}},
    };
    std::vector<std::string> lines = trace.Lines();
    for (const Expected& c : cases) {
      SCOPED_TRACE(c.call);
      std::vector<std::string> exits;
      int entries = 0;
      for (const std::string& line : lines) {
        // The leading blank and the file name after the call tie the match to the whole name, so a
        // longer name that ends the same way is not counted.
        if (line.find(std::string(" ") + c.call + " calls.cpp:") == std::string::npos) continue;
        if (line.ends_with(" Entry")) ++entries;
        size_t exit = line.find("Exit: ");
        if (exit != std::string::npos) exits.push_back(line.substr(exit));
      }
      EXPECT_EQ(c.entries, entries);
      EXPECT_EQ(c.exits, exits);
    }
    EXPECT_FALSE(trace.Has("GMM1_AllocateStorage(")) << "block lines need the detail levels";
  }
  // The detail level alone yields neither kind of line: block lines appeared above with the output
  // level added, and entry lines with a level of their own.
  qtest::TraceCapture quiet("DETAIL");
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(area, 20, &address));
  EXPECT_FALSE(quiet.Has("GMM1_AllocateStorage("));
  EXPECT_FALSE(quiet.Has(" Entry")) << "entry lines need their own level";
}

}  // namespace
