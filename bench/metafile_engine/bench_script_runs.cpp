// Runs per second of a /bin/true-like script (a file whose "#!" line names /bin/true)
// through the script server's launch (pipes, environment, output read, exit code, rows),
// against a counted shell loop running the same script and a bare posix_spawn + waitpid.
// The ratios are printed from the same runs. Rates are per wall-clock second.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "recording_runtime.h"
#include "xdpudp/anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/script_launch.h"
#include "xdpudp/script_management_block.h"
#include "xdpudp/script_output_rows.h"

extern char** environ;

namespace {

constexpr int kLoopRuns = 100;

const std::string& TrueScript() {
  static const std::string path = [] {
    std::string p = qbench::ScratchDirectory("bench_script_runs") + "/true.sh";
    qbench::WriteFile(p, "#!/bin/true\n");
    if (chmod(p.c_str(), 0755) != 0) qbench::SetUpFailed("could not make " + p + " runnable");
    return p;
  }();
  return path;
}

void BM_ScriptServerLaunch(benchmark::State& state) {
  QAV0_InitializeProductSpec(nullptr, 1);
  // The runs' provider-log messages are kept in memory, as the engine's tests keep them.
  xdpudp::testing::RecordingRuntime runtime;
  DP_Anchor* anchor = xdpudp::CreateAnchor(QAVP_DP_SCRP, 0);
  QAVP_InitializeScriptMB(anchor);
  std::string text = "&BENCH\n//APPL BENCH\n//NAME T1 S 60\n//SOURCE SCRIPT " + TrueScript() +
                     "\n//ATTRIBUTES\nLINE D 200\n";
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor, text.c_str(), -1, 0, nullptr, nullptr, 1);
  if (application == nullptr || application->pTE == nullptr || application->pTE->pSE == nullptr) {
    state.SkipWithError("the script metafile did not compile");
    return;
  }
  SourceEntry* source = application->pTE->pSE;
  xdpudp::ScriptOutputTarget rows;
  rows.source = source;
  rows.io = source->pIOEntry;
  rows.script = source->ScriptMonitorEntry;
  rows.deliver = [](std::string_view) { return xdpudp::ScriptRowResult::kNotSent; };
  // The rows are not sent anywhere: a run that did not time out is a run done.
  for (auto _ : state)
    if (!qbench::Require(state,
                         xdpudp::QAVP_LaunchScript(anchor, nullptr, source, rows) == 0 ||
                             source->ScriptMonitorEntry->TimeoutCount == 0,
                         "the run timed out"))
      break;
  state.SetItemsProcessed(state.iterations());
  QAVP_ReleaseApplResources(anchor, application, 1);
  QAVP_ReleaseScriptMB(anchor, anchor->ScriptManagementBlock);
  xdpudp::DestroyAnchor(anchor);
}
BENCHMARK(BM_ScriptServerLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a user runs instead: the script in a counted shell loop, 100 runs a pass.
void BM_CountedShellLoop(benchmark::State& state) {
  std::string loop = "i=0; while [ $i -lt " + std::to_string(kLoopRuns) + " ]; do " + TrueScript() +
                     "; i=$((i+1)); done";
  char shell[] = "/bin/sh";
  char dashC[] = "-c";
  char* argv[] = {shell, dashC, loop.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
    if (!qbench::Require(state,
                         posix_spawn(&pid, shell, nullptr, nullptr, argv, environ) == 0 &&
                             waitpid(pid, &status, 0) == pid && status == 0,
                         "the loop failed"))
      break;
  }
  state.SetItemsProcessed(state.iterations() * kLoopRuns);
}
BENCHMARK(BM_CountedShellLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareSpawnWait(benchmark::State& state) {
  std::string program = TrueScript();
  char* argv[] = {program.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
    if (!qbench::Require(state,
                         posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0 &&
                             waitpid(pid, &status, 0) == pid && status == 0,
                         "the run failed"))
      break;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareSpawnWait)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"script runs per second: script server launch / counted shell loop",
              "BM_ScriptServerLaunch", "BM_CountedShellLoop", "items_per_second"},
             {"script runs per second: script server launch / posix_spawn and waitpid",
              "BM_ScriptServerLaunch", "BM_BareSpawnWait", "items_per_second"}})
