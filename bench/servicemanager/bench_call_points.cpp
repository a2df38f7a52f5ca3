// One call point with a plug-in double (a Java home whose bin/java is a shell script that
// writes a line and a results file) against a bare posix_spawn and wait of the same script.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "svcbase/call_point.h"
#include "svcbase/log.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kPlugin[] = R"(#!/bin/sh
echo "plugin output line"
exit 0
)";

// An install home and a Java home in a folder of the run's own.
struct Tree {
  Tree() : root(qbench::ScratchDirectory("bench_call_points")) {
    std::error_code made;
    fs::create_directories(root / "home/InstallMovanta/plugin", made);
    if (!made) fs::create_directories(root / "home/InstallMovanta/ver", made);
    if (!made) fs::create_directories(root / "java/bin", made);
    if (made) qbench::SetUpFailed("could not make the install tree: " + made.message());
    qbench::WriteFile(root / "home/InstallMovanta/ver/NTWIRZD.ver",
                      "[Component Info]\nVRMF=06300000\n");
    qbench::WriteFile(root / "java/bin/java", kPlugin);
    fs::permissions(root / "java/bin/java", fs::perms::owner_all, made);
    if (made) qbench::SetUpFailed("could not make the plug-in double runnable: " + made.message());
    setenv("QUENDAL_HOME", (root / "home").c_str(), 1);
    setenv("JAVA_HOME", (root / "java").c_str(), 1);
    setenv("MOVANTA_CALLPOINT_KEY", "20260101-120000", 1);
    svcbase::TheServiceLog().Open((root / "svcpanel.log").string());
  }
  fs::path root;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

void BM_CallPoint(benchmark::State& state) {
  TheTree();
  svcbase::CallPointUi ui;
  for (auto _ : state) {
    std::string code = "NT";
    svcbase::ProcessCallPoint("preconfig", "AGENT", &code, ui);
  }
}

void BM_PosixSpawnAndWait(benchmark::State& state) {
  std::string program = (TheTree().root / "java/bin/java").string();
  for (auto _ : state) {
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    if (!qbench::Require(
            state, waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0,
            "the plug-in double failed"))
      break;
  }
}

BENCHMARK(BM_CallPoint)->UseRealTime();
BENCHMARK(BM_PosixSpawnAndWait)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"time per call point: ProcessCallPoint / posix_spawn and wait",
              "BM_CallPoint/real_time", "BM_PosixSpawnAndWait/real_time"}})
