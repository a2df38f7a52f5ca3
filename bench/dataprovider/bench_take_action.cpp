// Take actions per second of a declared task running /bin/true through the task library,
// against a bare posix_spawn + waitpid of the same program, with the ratio printed from the
// same runs. Rates are per wall-clock second: the work happens in other threads and processes.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "gnxhost_host/task_library.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"

extern char** environ;

namespace {

void BM_TakeActionTask(benchmark::State& state) {
  gnxhost::TaskLibrary library;
  auto task = std::make_unique<gnxhost::TaskElement>("True", "TRUE", "/bin/true $A$");
  task->addTaskParameter(
      std::make_unique<gnxhost::TaskParameter>("$A$", "x", nullptr, "[", "]", nullptr));
  library.addTaskElement(std::move(task));
  for (auto _ : state) {
    gnxhost::TaskResult result =
        library.executeTaskRequest("TRUE [value]", "node", nullptr, nullptr);
    if (!qbench::Require(state, result.status == 0, "task failed")) break;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TakeActionTask)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareSpawnWait(benchmark::State& state) {
  char program[] = "/bin/true";
  char argument[] = "value";
  char* argv[] = {program, argument, nullptr};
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

QBENCH_MAIN({{"actions per second: task library / posix_spawn and waitpid", "BM_TakeActionTask",
              "BM_BareSpawnWait", "items_per_second"}})
