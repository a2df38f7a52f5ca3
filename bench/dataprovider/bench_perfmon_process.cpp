// Time per collection of a perfmon group on Process "*" with the availability source's
// nine counters, over the machine's processes and 500 sleepers, against ps listing the
// same figures of every process.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "gnxhost_perfmon/perfmon_globals.h"
#include "gnxhost_perfmon/query_class.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qtest/child_process.h"

namespace {

constexpr int kSleepers = 500;

// One shell with the sleepers in its process group, which ends them all when the
// program ends.
std::unique_ptr<qtest::ChildProcess> sleepers;

void StartSleepers() {
  if (sleepers) return;
  sleepers = std::make_unique<qtest::ChildProcess>(
      std::vector<std::string>{"sh", "-c",
                               "i=0; while [ $i -lt " + std::to_string(kSleepers) +
                                   " ]; do sleep 600 & i=$((i+1)); done; echo started; wait"});
  sleepers->ReadLine(60);
}

void BM_PerfmonProcess(benchmark::State& state) {
  StartSleepers();
  gnxhost::QueryClass query("Process", &gnxhost::localIndexDictionary());
  for (const char* counter :
       {"ID Process", "Virtual Bytes", "Page Faults/sec", "Working Set", "Thread Count",
        "% Privileged Time", "% User Time", "% Processor Time", "Creating Process ID"})
    query.addQuery(counter, std::string(counter) == "ID Process");
  query.initCollectData();
  for (auto _ : state) {
    query.collectData(nullptr);
    if (!qbench::Require(state, query.getResultInstanceCount() >= kSleepers, "rows are missing"))
      break;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PerfmonProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsProcess(benchmark::State& state) {
  StartSleepers();
  for (auto _ : state) {
    qtest::ChildProcess ps({"ps", "-eo", "pid,ppid,vsz,rss,nlwp,min_flt,maj_flt,time,comm"});
    while (!ps.ReadLine(10).empty()) {
    }
    if (ps.Finish(10) != 0) {
      state.SkipWithError("ps failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PsProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  int result =
      qbench::RunWithRatios(argc, argv,
                            {{"time per collection of every process: perfmon Process \"*\" / ps",
                              "BM_PerfmonProcess", "BM_PsProcess", ""}},
                            qbench::Placement::kUnpinnedAndPinned);
  sleepers.reset();
  return result;
}
