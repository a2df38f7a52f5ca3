// Record buffers of an I/O entry taken, filled and given back through
// QAVP_GetNextFreeBuffer with 1, 8 and 64 buffers chained (all but the last in use),
// against what one writes instead: malloc, memset and free of the same size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "xdpudp/entries.h"
#include "xdpudp/io_buffers.h"

namespace {

constexpr int32_t kRecordSize = 4096;

void BM_GetNextFreeBuffer(benchmark::State& state) {
  IOEntry* io = QAVP_InitializeIOEntry(nullptr, nullptr, 'F');
  io->DataBufferSize = kRecordSize;
  const int chained = static_cast<int>(state.range(0));
  for (int i = 0; i < chained; ++i) QAVP_AllocateIObuffer(io);
  int inUse = 0;
  for (BufferHeader* buffer = io->pFirstBH; buffer != nullptr && inUse + 1 < chained;
       buffer = buffer->pNext, ++inUse)
    buffer->BuffState = QAVP_BUFF_VALID_DATA;
  for (auto _ : state) {
    BufferHeader* buffer = QAVP_GetNextFreeBuffer(io);
    if (!qbench::Require(state, buffer != nullptr, "no free buffer")) break;
    memset(QAVP_BufferData(buffer), 'r', kRecordSize);
    buffer->DataLength = kRecordSize;
    buffer->BuffState = QAVP_BUFF_VALID_DATA;
    benchmark::DoNotOptimize(QAVP_BufferData(buffer));
    buffer->BuffState = QAVP_BUFF_NOT_IN_USE;
  }
  xdpudp::FreeIOEntry(nullptr, io);
}
BENCHMARK(BM_GetNextFreeBuffer)->Arg(1)->Arg(8)->Arg(64);

void BM_MallocMemsetFree(benchmark::State& state) {
  for (auto _ : state) {
    char* record = static_cast<char*>(malloc(kRecordSize));
    memset(record, 0, kRecordSize);
    memset(record, 'r', kRecordSize);
    benchmark::DoNotOptimize(record);
    free(record);
  }
}
// The same arguments, so that each run pairs with its chain length.
BENCHMARK(BM_MallocMemsetFree)->Arg(1)->Arg(8)->Arg(64);

}  // namespace

QBENCH_MAIN({{"time per record buffer: QAVP_GetNextFreeBuffer / malloc, memset, free",
              "BM_GetNextFreeBuffer", "BM_MallocMemsetFree"}})
