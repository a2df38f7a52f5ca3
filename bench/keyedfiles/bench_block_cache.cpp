// The block cache against pread/pwrite of the same blocks: random gets and puts at hit
// rates of about 90 % and 10 % with pools of 5, 64 and 4,096 buffers, and flushes of 1 and
// 64 dirty blocks with fdatasync. The ratios are printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/block_cache.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbench/sync_count.h"
#include "qfn/bytes.h"

namespace {

// Times a get, a one-byte change and a put of a block per iteration, through the block cache and
// with plain pread and pwrite, and then the syncing of a few dirty blocks both ways. All runs work
// on one file, built on first use and changed in place. The two sides of each comparison take the
// same arguments, and the random accesses also the same block sequence, so that the ratios at the
// end compare equal work.
constexpr uint32_t kBlockSize = 4096;
constexpr uint32_t kFileBlocks = 16384;  // 64 MB

// The lambda runs on the first call alone; later calls return the same path. The benchmarks call
// this ahead of their timing loops, so building the file is not timed.
const std::string& DataFile() {
  static const std::string path = [] {
    std::string file = qbench::ScratchDirectory("bench_block_cache") + "/blocks.idx";
    std::vector<uint8_t> block(kBlockSize, 0x5A);
    // The first four bytes hold 4096 in little-endian order, 00 10 00 00. The benchmarks flip
    // bytes 100 and 200, which lie beyond them.
    qfn::StoreLE32(block.data(), kBlockSize);
    std::string blocks;
    for (uint32_t b = 0; b < kFileBlocks; ++b)
      blocks.append(reinterpret_cast<const char*>(block.data()), kBlockSize);
    qbench::WriteFile(file, blocks);
    return file;
  }();
  return path;
}

// Block numbers that an LRU pool of pool buffers mostly finds (a hot set smaller than the
// pool) with the given hit percentage, and otherwise misses (uniform over the file).
std::vector<uint32_t> Accesses(int pool, int hit_percent) {
  // The seed depends on the arguments alone (pool 5 at 90 % gives 590), so both benchmarks of a
  // pair draw the same blocks.
  std::mt19937 random(static_cast<uint32_t>(pool * 100 + hit_percent));
  // Half the pool: 2 hot blocks for 5 buffers, 32 for 64, 2,048 for 4,096.
  const uint32_t hot = static_cast<uint32_t>(pool > 2 ? pool / 2 : 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<uint32_t> hot_block(1, hot);
  // Cold blocks start just past the hot ones, so the two sets never overlap; block 0 is in
  // neither.
  std::uniform_int_distribution<uint32_t> cold_block(hot + 1, kFileBlocks - 1);
  // 65,536 entries, a power of two, which lets the callers wrap their index with a mask of size -
  // 1.
  std::vector<uint32_t> blocks(1 << 16);
  for (uint32_t& b : blocks)
    b = percent(random) < hit_percent ? hot_block(random) : cold_block(random);
  return blocks;
}

void BM_BlockCache(benchmark::State& state) {
  const int pool_size = static_cast<int>(state.range(0));
  const std::vector<uint32_t> blocks = Accesses(pool_size, static_cast<int>(state.range(1)));
  qbsfiles::cb_pool* pool = qbsfiles::mk_pool(kBlockSize, pool_size, nullptr);
  qbsfiles::Bfile* file = qbsfiles::open_blks(DataFile().c_str(), qbsfiles::kBlocksReadWrite, pool);
  if (file == nullptr) {
    state.SkipWithError("cannot open the block file");
    return;
  }
  size_t next = 0;
  for (auto _ : state) {
    uint8_t* data = qbsfiles::get_blk(file, blocks[next++ & (blocks.size() - 1)]);
    if (!qbench::Require(state, data != nullptr, "get_blk failed")) break;
    data[100] ^= 1;
    if (!qbench::Require(state, qbsfiles::put_blk(file, data, false) == 1, "put_blk failed")) break;
  }
  // The file was opened on the pool, so it is closed before the pool is freed.
  qbsfiles::close_blks(file);
  qbsfiles::free_pool(pool);
}

void BM_PreadPwrite(benchmark::State& state) {
  const std::vector<uint32_t> blocks =
      Accesses(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  int fd = ::open(DataFile().c_str(), O_RDWR);
  std::vector<uint8_t> data(kBlockSize);
  size_t next = 0;
  for (auto _ : state) {
    off_t offset = static_cast<off_t>(blocks[next++ & (blocks.size() - 1)]) * kBlockSize;
    // The descriptor is not tested on its own: after a failed open this first read fails and ends
    // the run.
    if (!qbench::Require(state, ::pread(fd, data.data(), kBlockSize, offset) == kBlockSize,
                         "pread failed"))
      break;
    data[100] ^= 1;
    if (!qbench::Require(state, ::pwrite(fd, data.data(), kBlockSize, offset) == kBlockSize,
                         "pwrite failed"))
      break;
  }
  ::close(fd);
}

void BM_Flush(benchmark::State& state) {
  const uint32_t dirty = static_cast<uint32_t>(state.range(0));
  // 128 buffers hold the largest set of 64 dirty blocks with room to spare.
  qbsfiles::cb_pool* pool = qbsfiles::mk_pool(kBlockSize, 128, nullptr);
  qbsfiles::Bfile* file = qbsfiles::open_blks(DataFile().c_str(), qbsfiles::kBlocksReadWrite, pool);
  if (file == nullptr) {
    state.SkipWithError("cannot open the block file");
    return;
  }
  const qbench::SyncCount syncs;
  for (auto _ : state) {
    bool changed = true;
    // The first get or put that fails ends this loop, and the check after it reports the failure.
    for (uint32_t b = 1; b <= dirty && changed; ++b) {
      uint8_t* data = qbsfiles::get_blk(file, b);
      changed = data != nullptr;
      if (changed) {
        data[200] ^= 1;
        changed = qbsfiles::put_blk(file, data, false) == 1;
      }
    }
    if (!qbench::Require(state, changed, "get_blk or put_blk failed") ||
        !qbench::Require(state, qbsfiles::flush_blks(file) == 1, "flush_blks failed"))
      break;
  }
  // Reported before the close, so that a sync made by closing would not be counted.
  syncs.Report(state);
  qbsfiles::close_blks(file);
  qbsfiles::free_pool(pool);
}

void BM_PwriteSync(benchmark::State& state) {
  const uint32_t dirty = static_cast<uint32_t>(state.range(0));
  int fd = ::open(DataFile().c_str(), O_RDWR);
  // One buffer per block, indexed from 1 like the blocks; slot 0 stays unused. Nothing is read
  // from the file here.
  std::vector<std::vector<uint8_t>> blocks(dirty + 1, std::vector<uint8_t>(kBlockSize, 0x5A));
  const qbench::SyncCount syncs;
  for (auto _ : state) {
    bool written = true;
    for (uint32_t b = 1; b <= dirty && written; ++b) {
      blocks[b][200] ^= 1;
      written = ::pwrite(fd, blocks[b].data(), kBlockSize, static_cast<off_t>(b) * kBlockSize) ==
                kBlockSize;
    }
    if (!qbench::Require(state, written, "pwrite failed") ||
        !qbench::Require(state, ::fdatasync(fd) == 0, "fdatasync failed"))
      break;
  }
  syncs.Report(state);
  ::close(fd);
}

// Six argument pairs, applied to both benchmarks so that each run has a peer with the same
// arguments.
void Pools(benchmark::internal::Benchmark* b) {
  for (int pool : {5, 64, 4096}) {
    for (int hit : {90, 10}) b->Args({pool, hit});
  }
}

BENCHMARK(BM_BlockCache)->Apply(Pools);
BENCHMARK(BM_PreadPwrite)->Apply(Pools);
// A sync mostly waits for the disk, which CPU time would miss, hence real time.
BENCHMARK(BM_Flush)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_PwriteSync)->Arg(1)->Arg(64)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"time per get and put (pool, hit %): block cache / pread and pwrite", "BM_BlockCache",
              "BM_PreadPwrite"},
             {"time per flush (dirty blocks): block cache / pwrite and fdatasync", "BM_Flush",
              "BM_PwriteSync", "", "", qbench::Better::kByFigure, "syncs"}})
