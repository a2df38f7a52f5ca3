/*
 * Subtracts two getrusage readings of the process, one at construction, one in Report.
 */
#include "qbench/context_switches.h"

#include <sys/resource.h>

namespace qbench {
namespace {

int64_t ProcessSwitches() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<int64_t>(usage.ru_nvcsw);
}

}  // namespace

ContextSwitches::ContextSwitches() : start_(ProcessSwitches()) {}

void ContextSwitches::Report(benchmark::State& state) const {
  // The library sums a counter over a run's threads, so a second report would count the same
  // switches twice.
  if (state.thread_index() != 0) return;
  const double switches = static_cast<double>(ProcessSwitches() - start_);
  state.counters["switches"] = benchmark::Counter(switches, benchmark::Counter::kAvgIterations);
}

}  // namespace qbench
