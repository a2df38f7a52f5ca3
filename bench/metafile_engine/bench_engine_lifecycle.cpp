// The engine's provider life cycle as the log monitor drives it (start a file provider,
// register its two callbacks, stop it) against what a user starts instead to watch a log:
// `tail -F` on a file, started and stopped with SIGTERM and waitpid. Cycles per second
// and the latency of a stop, of an idle provider and of the running tail; the ratios are
// printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "xdpudp/anchor.h"
#include "xdpudp/provider_api.h"

extern char** environ;

namespace {

int Data(const char*, const char*, const char*, const char*, const QAVP_AttributePair*, int) {
  return 0;
}
int Status(const char*, const char*, const char*, int) { return 0; }

const std::string& WatchedFile() {
  static const std::string path = [] {
    std::string p = qbench::ScratchDirectory("bench_engine_lifecycle") + "/watched.log";
    qbench::WriteFile(p, "first line\n");
    return p;
  }();
  return path;
}

pid_t StartTail() {
  const std::string& path = WatchedFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("tail"), const_cast<char*>("-F"),
                  const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "tail", &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool StopTail(pid_t pid) {
  int status = 0;
  return kill(pid, SIGTERM) == 0 && waitpid(pid, &status, 0) == pid;
}

void BM_ProviderCycle(benchmark::State& state) {
  for (auto _ : state) {
    void* handle = nullptr;
    if (QAVP_StartCommonProvider(&handle, QAVP_DP_FILE) != 0 ||
        QAVP_RegisterStatusCallback(handle, Status) != 0 ||
        QAVP_RegisterDataCallback(handle, Data) != 0 || QAVP_StopCommonProvider(handle) != 0) {
      state.SkipWithError("a provider cycle failed");
      return;
    }
  }
  state.counters["cycles_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProviderCycle)->UseRealTime();

void BM_TailCycle(benchmark::State& state) {
  for (auto _ : state) {
    pid_t pid = StartTail();
    if (pid < 0 || !StopTail(pid)) {
      state.SkipWithError("tail -F could not be started and stopped (coreutils)");
      return;
    }
  }
  state.counters["cycles_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TailCycle)->UseRealTime();

void BM_ProviderIdleStop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    void* handle = nullptr;
    if (QAVP_StartCommonProvider(&handle, QAVP_DP_FILE) != 0) {
      state.SkipWithError("the provider did not start");
      return;
    }
    const bool registered = QAVP_RegisterStatusCallback(handle, Status) == 0;
    state.ResumeTiming();
    if (!qbench::Require(state, QAVP_StopCommonProvider(handle) == 0 && registered,
                         "the provider did not stop"))
      break;
  }
}
BENCHMARK(BM_ProviderIdleStop)->UseRealTime();

void BM_TailStop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    pid_t pid = StartTail();
    if (pid < 0) {
      state.SkipWithError("tail -F could not be started (coreutils)");
      return;
    }
    usleep(2000);  // let it open the file and wait on it
    state.ResumeTiming();
    if (!qbench::Require(state, StopTail(pid), "tail -F did not stop")) break;
  }
}
BENCHMARK(BM_TailStop)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"start, register and stop cycles per second: engine provider / tail -F",
              "BM_ProviderCycle/real_time", "BM_TailCycle/real_time", "cycles_per_second"},
             {"idle stop latency: engine provider / tail -F", "BM_ProviderIdleStop/real_time",
              "BM_TailStop/real_time"}})
