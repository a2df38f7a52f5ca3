// What the timed loops of every benchmark program share: a failed call fails its run, and
// the length of the runs that only wait.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace qbench {

// Whether a timed call succeeded. When it did not, the run is failed with `what`
// (SkipWithError), so that the failure is reported, its ratio marked failed in the summary
// and the program's status made non-zero, instead of being timed as a fast call; the
// caller leaves its loop on false:
//   if (!qbench::Require(state, query.Run() == 0, "the query failed")) break;
bool Require(benchmark::State& state, bool succeeded, const char* what);

// Whether the long forms of the runs that only wait (sampling windows, pauses, silent
// peers) are asked for: QUENDAL_BENCH_LONG set to anything but "" or "0". By default
// they take their shortest useful length, so that `make bench` ends in a time a user
// waits for.
bool LongRuns();

// `short_form` by default, `long_form` with QUENDAL_BENCH_LONG.
template <typename T>
T ShortOrLong(T short_form, T long_form) {
  return LongRuns() ? long_form : short_form;
}

// Iterations of a benchmark whose every run is slow (a child program, a set-up that waits)
// in the short form; in the long form the run's minimum time decides, as for any other.
//   BENCHMARK(BM_Import)->Apply(qbench::ShortRuns<3>);
template <int64_t kIterations>
void ShortRuns(benchmark::internal::Benchmark* benchmark) {
  if (!LongRuns()) benchmark->Iterations(kIterations);
}

// Seconds of a load generator's run (wrk, openssl s_time): 2, or 5 with QUENDAL_BENCH_LONG.
// A server on loopback reaches its steady rate within a fraction of a second.
int LoadSeconds();

}  // namespace qbench
