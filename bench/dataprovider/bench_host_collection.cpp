// Time and CPU per collection of the process table over 2,000 sleeping processes: the
// table alone, the table with 50 process rules matched against every record, and `ps`
// reading the same processes, with the ratio printed from the same runs.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_availability/process_list_element.h"
#include "gnxhost_processes/process_table.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"

extern char** environ;

namespace {

constexpr int kSleepers = 2000;

// The sleeping processes, started once for all benchmarks and ended when the program ends.
class Sleepers {
 public:
  Sleepers() {
    char program[] = "/bin/sleep";
    char seconds[] = "3600";
    char* argv[] = {program, seconds, nullptr};
    for (int i = 0; i < kSleepers; ++i) {
      pid_t pid = -1;
      if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) break;
      pids_.push_back(pid);
    }
  }
  ~Sleepers() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  bool complete() const { return pids_.size() == kSleepers; }

 private:
  std::vector<pid_t> pids_;
};

const Sleepers& StartSleepers() {
  static Sleepers sleepers;
  return sleepers;
}

// CPU seconds of this process and of its ended children.
double CpuSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    total += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

std::vector<std::unique_ptr<gnxhost::ProcessListElement>> FiftyRules() {
  std::vector<std::unique_ptr<gnxhost::ProcessListElement>> rules;
  for (int i = 0; i < 50; ++i) {
    const std::string name = i % 2 == 0 ? "sleep" : "zqdaemon" + std::to_string(i);
    const std::string argument = std::to_string(i);
    rules.push_back(std::make_unique<gnxhost::ProcessListElement>(
        "bench", name.c_str(), "/bin", i % 3 == 0, argument.c_str(), i % 5 == 0, i % 7 == 0, "x",
        false, false, nullptr));
  }
  return rules;
}

void Collect(benchmark::State& state, bool withRules) {
  if (!StartSleepers().complete()) state.SkipWithError("could not start the sleepers");
  gnxhost::ProcessTable table;
  const auto rules = withRules ? FiftyRules() : decltype(FiftyRules()){};
  const double cpuBefore = CpuSeconds();
  int64_t matched = 0;
  for (auto _ : state) {
    table.allocateProcessTable();
    if (!qbench::Require(state, table.GetProcessList() >= kSleepers,
                         "the process table lacks the sleepers"))
      break;
    for (const auto& rule : rules)
      for (int32_t i = 0; i <= table.lastIndex(); ++i) {
        const gnxhost::ProcessInfo& p = table.record(i);
        matched += rule->isEqual(p.base_name, p.full_name, p.command_line);
      }
    table.freeProcessTable();
  }
  benchmark::DoNotOptimize(matched);
  state.counters["cpu_per_collection"] =
      benchmark::Counter((CpuSeconds() - cpuBefore) / static_cast<double>(state.iterations()));
}
void BM_ProcessTable(benchmark::State& state) { Collect(state, false); }
BENCHMARK(BM_ProcessTable)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProcessTableAndRules(benchmark::State& state) { Collect(state, true); }
BENCHMARK(BM_ProcessTableAndRules)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ps(benchmark::State& state) {
  if (!StartSleepers().complete()) state.SkipWithError("could not start the sleepers");
  const double cpuBefore = CpuSeconds();
  for (auto _ : state) {
    std::unique_ptr<FILE, int (*)(FILE*)> ps(popen("ps -ww -eo pid,ppid,comm,args", "r"), pclose);
    if (!ps) {
      state.SkipWithError("ps did not start");
      break;
    }
    char line[4096];
    int lines = 0;
    while (fgets(line, sizeof line, ps.get())) ++lines;
    if (!qbench::Require(state, lines >= kSleepers, "ps listed fewer processes than the sleepers"))
      break;
  }
  state.counters["cpu_per_collection"] =
      benchmark::Counter((CpuSeconds() - cpuBefore) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Ps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"time per collection over 2,000 sleepers: process table / ps", "BM_ProcessTable",
              "BM_Ps"},
             {"time per collection over 2,000 sleepers: table and 50 rules / ps",
              "BM_ProcessTableAndRules", "BM_Ps"},
             {"CPU per collection over 2,000 sleepers: process table / ps", "BM_ProcessTable",
              "BM_Ps", "cpu_per_collection", "cpu_per_collection"},
             {"CPU per collection over 2,000 sleepers: table and 50 rules / ps",
              "BM_ProcessTableAndRules", "BM_Ps", "cpu_per_collection", "cpu_per_collection"}})
