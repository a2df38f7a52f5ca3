// The syncs to disk this process asks for (fsync, fdatasync, msync with MS_SYNC), counted
// for the durable runs: a durable change costs what its syncs cost, so a ratio of two
// durable writers says little without the number of syncs each made. A program that uses
// this defines those three calls itself (its own code and the libraries it loads, SQLite
// and LMDB among them, then reach them), each counted and passed to the kernel.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace qbench {

// The syncs asked for so far.
int64_t SyncCalls();

// Counts from construction to Report.
class SyncCount {
 public:
  SyncCount() : start_(SyncCalls()) {}
  // Sets the run's counter "syncs" (syncs per iteration).
  void Report(benchmark::State& state) const {
    state.counters["syncs"] = benchmark::Counter(static_cast<double>(SyncCalls() - start_),
                                                 benchmark::Counter::kAvgIterations);
  }

 private:
  int64_t start_;
};

}  // namespace qbench
