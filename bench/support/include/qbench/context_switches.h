// Voluntary context switches per iteration, counted by the kernel for the whole benchmark
// process (every thread of it, peers in other processes not included): how often a thread
// blocked to wait for another, that is the hand-offs a round trip costs, which wall-clock
// time on a busy machine hides. Preemptions (involuntary switches) are left out: they
// count the machine's other load as much as the code's.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace qbench {

// Counts from construction to Report. In a run with several threads only the first
// thread reports (the count is the process's), divided by the iterations of all.
class ContextSwitches {
 public:
  ContextSwitches();
  // Sets the run's counter "switches" (voluntary switches per iteration).
  void Report(benchmark::State& state) const;

 private:
  int64_t start_;
};

}  // namespace qbench
