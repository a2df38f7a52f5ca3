// Commands per second for /bin/true through CommandWithTimeout, against popen and a bare
// posix_spawn + waitpid (what a program would use instead), with the ratios printed from
// the same runs. Rates are per wall-clock second: the work happens in other threads and processes.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "gnxhost_commands/command_with_timeout.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"

extern char** environ;

namespace {

void BM_CommandWithTimeout(benchmark::State& state) {
  for (auto _ : state) {
    gnxhost::CommandWithTimeout command("/bin/true", 10);
    if (!qbench::Require(state, command.runCommand() == 0 && command.getExitCode() == 0,
                         "command failed"))
      break;
  }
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
    while (std::fread(buffer, 1, sizeof buffer, pipe) > 0) {
    }
    if (!qbench::Require(state, pclose(pipe) == 0, "command failed")) break;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Popen)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareSpawnWait(benchmark::State& state) {
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
    if (!qbench::Require(state,
                         posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0 &&
                             waitpid(pid, &status, 0) == pid && status == 0,
                         "command failed"))
      break;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSpawnWait)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"commands per second: CommandWithTimeout / popen", "BM_CommandWithTimeout", "BM_Popen",
              "items_per_second"},
             {"commands per second: CommandWithTimeout / posix_spawn and waitpid", "BM_CommandWithTimeout",
              "BM_BareSpawnWait", "items_per_second"}})
