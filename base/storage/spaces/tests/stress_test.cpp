// Eight threads allocate and free random sizes in one tree of spaces against a model:
// every live block carries a pattern checked before it is freed, the totals stay within
// what the model allows, and the store gives back every page once it is destroyed.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "area.h"
#include "counting_pages.h"
#include "heap.h"

using namespace qbsmem_test;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 4;
constexpr int kStepsPerRound = 3000;

enum class Kind { kArea, kHeap, kPool, kOwner };

// The mutex member makes a Target neither copyable nor movable, so the targets live in a fixed
// array and blocks refer to them by pointer.
struct Target {
  const char* name;
  Kind kind;
  GMM1_Handle handle;
  uint32_t roundSize;  // what a request is rounded to
  uint32_t slack;      // what a block may hold beyond its rounded size
  uint32_t largest;    // largest request made
  std::mutex mutex;    // guards modelled
  // Sum of the rounded sizes of the live blocks obtained through this handle. Blocks taken through
  // an owner count on the owner's Target, not its parent's, until the main thread adds the two
  // together.
  uint64_t modelled = 0;
  uint64_t blocks = 0;
};

struct Block {
  Target* target;
  unsigned char* address;
  uint32_t size;
  unsigned char pattern;
};

// A pool rounds up to a power of two from 256, so 300 gives 512. The other kinds round up to a
// multiple of roundSize: with 16, a size of 20 gives (20 + 15) / 16 * 16 = 32. Allocation and
// release must both use this function on the same requested size, or modelled would not return to
// zero.
uint32_t Rounded(const Target& t, uint32_t size) {
  if (t.kind == Kind::kPool) {
    uint32_t power = 256;
    while (power < size) power <<= 1;
    return power;
  }
  return (size + t.roundSize - 1) / t.roundSize * t.roundSize;
}

void Fill(const Block& block) { std::memset(block.address, block.pattern, block.size); }

// A mismatch means something else wrote into the block while it was held, for example a neighbour
// that overlaps it.
bool Intact(const Block& block) {
  for (uint32_t i = 0; i < block.size; ++i)
    if (block.address[i] != block.pattern) return false;
  return true;
}

// The pattern is read before the free, because the memory may be reused by another thread right
// after it. The subtraction cannot wrap below zero: the same thread added this block's amount
// earlier.
void Release(Block& block, std::vector<std::string>* faults) {
  if (!Intact(block))
    faults->push_back(std::string("pattern overwritten in ") + block.target->name);
  if (GMM1_FreeStorage(block.target->handle, block.address) != GMM1_STATUS_DONE)
    faults->push_back(std::string("free refused in ") + block.target->name);
  std::lock_guard<std::mutex> hold(block.target->mutex);
  block.target->modelled -= Rounded(*block.target, block.size);
  --block.target->blocks;
}

TEST(Stress, EightThreadsAgainstAModelOfTheTree) {
  CountingPages pages;
  GMM1_Handle store = DefineCountingStore(&pages, 1u << 24);
  ASSERT_NE(nullptr, store.space);
  GMM1_Handle area1{}, area2{}, heap{}, pool{}, areaOwner{}, heapOwner{};
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateArea(store, "AREA1", 0, 16, 4096, &area1));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateArea(store, "AREA2", 0, 1, 512, &area2));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateHeap(store, "HEAP", 0, 65536, &heap));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreatePool(store, "POOL", 0, 524288, 256, 8192, &pool));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateOwner(area1, "OWNA", 0, &areaOwner));
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_CreateOwner(heap, "OWNH", 0, &heapOwner));

  const uint32_t area = qbsmem::kAreaBlockHeader, tag = qbsmem::kHeapBlockHeader;
  // The order matters: the checks below use indices, with 4 being the owner under area1 (0) and 5
  // the owner under heap (2).
  Target targets[] = {{"area1", Kind::kArea, area1, 16, area, 4096},
                      {"area2", Kind::kArea, area2, 16, area, 512},
                      {"heap", Kind::kHeap, heap, 32, tag, 4096},
                      {"pool", Kind::kPool, pool, 16, 0, 4096},
                      {"area owner", Kind::kOwner, areaOwner, 16, area, 4096},
                      {"heap owner", Kind::kOwner, heapOwner, 32, tag, 4096}};
  constexpr int kTargets = sizeof targets / sizeof targets[0];

  // Both outer vectors get their full size before the threads start, and each thread touches only
  // its own element, so neither needs a lock.
  std::vector<std::vector<Block>> held(kThreads);
  std::vector<std::vector<std::string>> faults(kThreads);
  // Eight workers plus the main thread, so nine arrivals open each phase.
  std::barrier sync(kThreads + 1);
  auto work = [&](int id) {
    // The seeds are fixed, but a refusal by the pool depends on timing and skips the draw for the
    // pattern, so the choices can still differ between runs.
    std::mt19937 random(1000 + id);
    for (int round = 0; round < kRounds; ++round) {
      for (int step = 0; step < kStepsPerRound; ++step) {
        auto& mine = held[id];
        // Above 64 blocks a free is forced, so a thread never holds more than 65.
        if (!mine.empty() && (random() % 2 == 0 || mine.size() > 64)) {
          size_t pick = random() % mine.size();
          Release(mine[pick], &faults[id]);
          // The last block fills the gap, which avoids shifting the vector; order does not matter
          // because picks are random.
          mine[pick] = mine.back();
          mine.pop_back();
          continue;
        }
        Target& t = targets[random() % kTargets];
        uint32_t size = 1 + random() % t.largest;
        if (t.kind == Kind::kPool && size < 256) size = 256;
        void* address = nullptr;
        int32_t status = GMM1_AllocateStorage(t.handle, size, &address);
        if (status != GMM1_STATUS_DONE) {
          // A full pool is the only space allowed to say no.
          if (t.kind != Kind::kPool) faults[id].push_back(std::string("refused in ") + t.name);
          continue;
        }
        Block block{&t, static_cast<unsigned char*>(address), size,
                    static_cast<unsigned char>(random())};
        Fill(block);
        mine.push_back(block);
        // The model is raised after the allocation, so it can lag behind the space for a moment.
        // The two are compared only while all workers wait at the barrier.
        std::lock_guard<std::mutex> hold(t.mutex);
        t.modelled += Rounded(t, size);
        ++t.blocks;
      }
      // The first wait ends the round's changes; the second holds the workers until the main
      // thread has finished reading. The main thread must make the same two waits per round, or
      // both sides hang.
      sync.arrive_and_wait();  // the main thread checks the totals
      sync.arrive_and_wait();
    }
    // Emptying the list after the last round is what lets the totals be expected at zero after the
    // join.
    for (Block& block : held[id]) Release(block, &faults[id]);
    held[id].clear();
  };
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) threads.emplace_back(work, id);
  for (int round = 0; round < kRounds; ++round) {
    sync.arrive_and_wait();
    // Owners report their parent's totals: the parents' models hold the owners' blocks.
    uint64_t modelled[kTargets], blocks[kTargets];
    // No lock is taken here: the workers are parked between their two waits, and the barrier makes
    // their earlier writes visible.
    for (int i = 0; i < kTargets; ++i) {
      modelled[i] = targets[i].modelled;
      blocks[i] = targets[i].blocks;
    }
    modelled[0] += modelled[4], blocks[0] += blocks[4];
    modelled[2] += modelled[5], blocks[2] += blocks[5];
    for (int i : {0, 1, 2}) {
      SCOPED_TRACE(targets[i].name);
      uint32_t allocated = Allocated(targets[i].handle), free = FreeBytes(targets[i].handle);
      // One live 20-byte block in area1 is modelled as 32, so the space may report from 32 up to
      // 32 plus the block header.
      EXPECT_GE(allocated, modelled[i]);
      EXPECT_LE(allocated, modelled[i] + blocks[i] * targets[i].slack);
      // The sum is widened to 64 bits so that it cannot wrap.
      EXPECT_LE(static_cast<uint64_t>(allocated) + free, Allocated(store));
    }
    EXPECT_EQ(Allocated(targets[0].handle), Allocated(areaOwner));
    sync.arrive_and_wait();
  }
  for (auto& thread : threads) thread.join();
  // The message after << is evaluated only on failure, so front() is not called on an empty list.
  for (auto& list : faults) EXPECT_TRUE(list.empty()) << list.front();

  for (int i : {0, 1, 2}) EXPECT_EQ(0u, Allocated(targets[i].handle)) << targets[i].name;
  // A second free of a block is refused, with the kind's reason.
  for (Target& t : targets) {
    SCOPED_TRACE(t.name);
    void* address = nullptr;
    // 256 suits every target: it is the smallest size requested from the pool and below the
    // largest for area2.
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_AllocateStorage(t.handle, 256, &address));
    ASSERT_EQ(GMM1_STATUS_DONE, GMM1_FreeStorage(t.handle, address));
    EXPECT_EQ(GMM1_STATUS_REFUSED, GMM1_FreeStorage(t.handle, address));
    EXPECT_EQ(t.kind == Kind::kPool ? GMM1_REASON_NOT_GIVEN_OUT : GMM1_REASON_FAILED,
              ReasonOf(t.handle));
  }
  // Only the store is destroyed explicitly, so the page checks also cover the pages behind the
  // spaces created under it.
  ASSERT_EQ(GMM1_STATUS_DONE, GMM1_DestroySpace(store));
  EXPECT_EQ(0u, pages.bytesOut.load());
  EXPECT_TRUE(pages.live.empty());
}

}  // namespace
