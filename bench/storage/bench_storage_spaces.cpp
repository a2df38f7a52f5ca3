// Allocate-and-free pairs of random sizes from 32 bytes to 4 KiB from an area, a heap and
// a pool (one space shared by all threads), and from a heap whose store fills what it takes
// back with an erase byte (as the default store does), against malloc and free of the same
// sizes. Each thread keeps a window of live blocks, freeing the oldest as it takes a new
// one. The ratios are printed.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <random>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbsmem/gmm1.h"

namespace {

constexpr size_t kSizes = 4096;
constexpr size_t kWindow = 8;

const std::array<uint32_t, kSizes>& Sizes() {
  static const std::array<uint32_t, kSizes> sizes = [] {
    std::array<uint32_t, kSizes> table{};
    std::mt19937 random(7);
    for (uint32_t& size : table) size = 32 + random() % (4096 - 32 + 1);
    return table;
  }();
  return sizes;
}

struct Spaces {
  GMM1_Handle store{}, area{}, heap{}, pool{}, erasingStore{}, erasingHeap{};
  Spaces() {
    int32_t reason = 0;
    if (GMM1_CreateStore(0, "BENCH", 0, 1u << 24, &store, &reason) != 0 ||
        GMM1_CreateArea(store, "AREA", 0, 16, 4096, &area) != 0 ||
        GMM1_CreateHeap(store, "HEAP", 0, 1u << 20, &heap) != 0 ||
        GMM1_CreatePool(store, "POOL", 0, 524288, 256, 4096, &pool) != 0 ||
        GMM1_CreateStore(0, "ERASING", 0, 1u << 24, &erasingStore, &reason) != 0 ||
        GMM1_SetEraseByte(erasingStore, 0xAA) != 0 ||
        GMM1_CreateHeap(erasingStore, "HEAP", 0, 1u << 20, &erasingHeap) != 0)
      qbench::SetUpFailed("the store or one of its spaces could not be made");
  }
};

const Spaces& Shared() {
  static const Spaces spaces;
  return spaces;
}

// take gives a block or null, give whether the space took the block back: a refused
// request or return fails the run.
template <typename Take, typename Give>
void Pairs(benchmark::State& state, Take take, Give give) {
  const auto& sizes = Sizes();
  std::array<void*, kWindow> window{};
  size_t next = static_cast<size_t>(state.thread_index()) * 97;
  size_t slot = 0;
  for (auto _ : state) {
    if (window[slot] && !qbench::Require(state, give(window[slot]), "a free was refused")) {
      window[slot] = nullptr;
      break;
    }
    window[slot] = take(sizes[next++ % kSizes]);
    if (!qbench::Require(state, window[slot] != nullptr, "allocation refused")) break;
    benchmark::DoNotOptimize(window[slot]);
    slot = (slot + 1) % kWindow;
  }
  bool freed = true;
  for (void*& block : window)
    if (block) freed = give(block) && freed;
  qbench::Require(state, freed, "a free was refused");
  state.SetItemsProcessed(state.iterations());
}

// smallest: a pool refuses requests below its unit, so its callers ask for at least that.
void SpacePairs(benchmark::State& state, GMM1_Handle space, uint32_t smallest = 1) {
  Pairs(
      state,
      [space, smallest](uint32_t size) {
        void* address = nullptr;
        return GMM1_AllocateStorage(space, size < smallest ? smallest : size, &address) == 0
                   ? address
                   : nullptr;
      },
      [space](void* address) { return GMM1_FreeStorage(space, address) == 0; });
}

void BM_Area(benchmark::State& state) { SpacePairs(state, Shared().area); }
void BM_Heap(benchmark::State& state) { SpacePairs(state, Shared().heap); }
void BM_Pool(benchmark::State& state) { SpacePairs(state, Shared().pool, 256); }
void BM_ErasingHeap(benchmark::State& state) { SpacePairs(state, Shared().erasingHeap); }
void BM_Malloc(benchmark::State& state) {
  Pairs(
      state, [](uint32_t size) { return std::malloc(size); },
      [](void* address) {
        std::free(address);
        return true;
      });
}

BENCHMARK(BM_Area)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Heap)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Pool)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ErasingHeap)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Malloc)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"time per allocate and free (threads): area / malloc", "BM_Area", "BM_Malloc"},
             {"time per allocate and free (threads): heap / malloc", "BM_Heap", "BM_Malloc"},
             {"time per allocate and free (threads): pool / malloc", "BM_Pool", "BM_Malloc"},
             {"time per allocate and free (threads): erasing heap / malloc", "BM_ErasingHeap",
              "BM_Malloc"}})
