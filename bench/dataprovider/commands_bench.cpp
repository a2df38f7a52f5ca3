// Commands per second for /bin/true through CommandWithTimeout, against popen and a bare
// posix_spawn + waitpid (what a program would use instead), with the ratios printed after
// the run. Rates are per wall-clock second: the work happens in other threads and processes.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "gnxhost/command_with_timeout.h"

// Starts /bin/true once per iteration in three ways, through the command class, through a pipe and
// by a direct spawn, and collects each child's result before the next one starts. Each benchmark
// counts its iterations as items, and the reporter picks the resulting rate out of the finished
// runs by benchmark name. The ratios need those rates, so main prints them after all runs are
// over.
extern char** environ;

namespace {

void BM_CommandWithTimeout(benchmark::State& state) {
  for (auto _ : state) {
    gnxhost::CommandWithTimeout command("/bin/true", 10);
    if (command.runCommand() != 0 || command.getExitCode() != 0) state.SkipWithError("command failed");
  }
  // This gives the run its items_per_second counter, the one RatioReporter looks for; without it
  // the benchmark would have no ratio.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommandWithTimeout)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Popen(benchmark::State& state) {
  char buffer[256];
  for (auto _ : state) {
    FILE* pipe = popen("/bin/true", "r");
    if (pipe == nullptr) {
      state.SkipWithError("popen failed");
      break;
    }
    // /bin/true writes nothing, so the first read waits for end of file and returns 0.
    while (std::fread(buffer, 1, sizeof buffer, pipe) > 0) {
    }
    if (pclose(pipe) != 0) state.SkipWithError("command failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Popen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareSpawnWait(benchmark::State& state) {
  // An array, since argv needs pointers to writable characters, which a string literal does not
  // give.
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
    // waitpid runs only after a spawn that succeeded, so pid is set; a status of 0 means a normal
    // exit with code 0.
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        status != 0)
      state.SkipWithError("command failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSpawnWait)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the commands per second of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto rate = run.counters.find("items_per_second");
      std::string name = run.benchmark_name();
      // UseRealTime adds a suffix to the name, so BM_Popen/real_time is stored as BM_Popen, the
      // key PrintRatios looks up.
      if (rate != run.counters.end()) per_second_[name.substr(0, name.find('/'))] = rate->second.value;
    }
  }
  void PrintRatios() const {
    // A filter that leaves out BM_CommandWithTimeout leaves nothing to compare, so nothing is
    // printed.
    auto runner = per_second_.find("BM_CommandWithTimeout");
    if (runner == per_second_.end() || runner->second <= 0) return;
    std::printf("\nCommandWithTimeout: %.0f commands/s\n", runner->second);
    for (const char* other : {"BM_Popen", "BM_BareSpawnWait"}) {
      auto found = per_second_.find(other);
      if (found != per_second_.end())
        std::printf("  %-18s %.0f commands/s, CommandWithTimeout runs at %.2f of its rate\n", other, found->second,
                    runner->second / found->second);
    }
  }

 private:
  std::map<std::string, double> per_second_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
