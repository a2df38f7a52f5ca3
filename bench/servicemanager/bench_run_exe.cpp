// RunExe with wait of a program that exits at once (its command line split, the program
// found, started through the suite's spawn helper and waited for on its process
// descriptor) against a bare posix_spawn and waitpid of the same program, and against
// starting it through a command interpreter (sh -c), as a shell-run launch would.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "qbench/peer_ratio.h"
#include "svcagents/process_prompts.h"

extern char** environ;

namespace {

constexpr char kProgram[] = "/bin/true";

void BM_RunExe(benchmark::State& state) {
  for (auto _ : state) {
    if (svcagents::ProcessPrompts::RunExe(kProgram, true, 1, 0, "", "/") != 0) {
      state.SkipWithError("RunExe failed");
      break;
    }
  }
}

int SpawnAndWait(const char* program, char* const* argv) {
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_PosixSpawnAndWait(benchmark::State& state) {
  std::string program = kProgram;
  char* argv[] = {program.data(), nullptr};
  for (auto _ : state) {
    if (SpawnAndWait(kProgram, argv) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
  }
}

void BM_ShellDashC(benchmark::State& state) {
  std::string shell = "/bin/sh", dash = "-c", command = kProgram;
  char* argv[] = {shell.data(), dash.data(), command.data(), nullptr};
  for (auto _ : state) {
    if (SpawnAndWait("/bin/sh", argv) != 0) {
      state.SkipWithError("sh -c failed");
      break;
    }
  }
}

BENCHMARK(BM_RunExe)->UseRealTime();
BENCHMARK(BM_PosixSpawnAndWait)->UseRealTime();
BENCHMARK(BM_ShellDashC)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"time per program: RunExe / posix_spawn and waitpid", "BM_RunExe/real_time",
              "BM_PosixSpawnAndWait/real_time"},
             {"time per program: RunExe / sh -c", "BM_RunExe/real_time",
              "BM_ShellDashC/real_time"}})
