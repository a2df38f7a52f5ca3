// Util::runCommand against a bare posix_spawn and read loop: a child that does nothing
// (/bin/true), and a child that writes 100 MB to its standard output.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qpl/util.h"

extern char** environ;

namespace {

// 100 MB of text lines, written once.
const std::string& BigFile() {
  static const std::string path = [] {
    std::string file = qbench::ScratchDirectory("bench_run_command") + "/100MB.txt";
    std::string line(99, 'x');
    line += '\n';
    std::string text;
    text.reserve(line.size() * 1048576);
    for (int i = 0; i < 1048576; ++i) text += line;
    qbench::WriteFile(file, text);
    return file;
  }();
  return path;
}

void BM_QplRunCommand(benchmark::State& state, const char* command) {
  for (auto _ : state) {
    int code = 0;
    QPL::String out, err;
    bool ok = QPL::Util::runCommand(QPL::String(command), code, out, err, QPL::String(), false);
    if (!qbench::Require(state, ok && code == 0, "command failed")) break;
  }
}
BENCHMARK_CAPTURE(BM_QplRunCommand, true, "/bin/true")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
void BM_QplRunCommandBig(benchmark::State& state) {
  std::string command = "cat " + BigFile();
  for (auto _ : state) {
    int code = 0;
    QPL::String out, err;
    bool ok =
        QPL::Util::runCommand(QPL::String(command.c_str()), code, out, err, QPL::String(), false);
    if (!qbench::Require(state, ok && code == 0, "command failed") ||
        !qbench::Require(state, out.length() == 104857600u, "output cut"))
      break;
  }
}
BENCHMARK(BM_QplRunCommandBig)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a program would write by hand: spawn through a shell-free argv, read the pipe dry.
void BM_BareSpawn(benchmark::State& state, std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string buffer(16384, '\0');
  for (auto _ : state) {
    int fds[2];
    if (!qbench::Require(state, pipe(fds) == 0, "pipe")) break;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    size_t total = 0;
    ssize_t n;
    while ((n = read(fds[0], buffer.data(), buffer.size())) > 0) total += static_cast<size_t>(n);
    close(fds[0]);
    int status = -1;
    if (!qbench::Require(state, spawned == 0 && waitpid(pid, &status, 0) == pid && status == 0,
                         "command failed"))
      break;
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK_CAPTURE(BM_BareSpawn, true, std::vector<std::string>{"/bin/true"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
void BM_BareSpawnBig(benchmark::State& state) { BM_BareSpawn(state, {"cat", BigFile()}); }
BENCHMARK(BM_BareSpawnBig)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

QBENCH_MAIN({{"time per command: Util::runCommand / posix_spawn and a read loop", "BM_QplRunCommand", "BM_BareSpawn"},
             {"time per 100 MB of output: Util::runCommand / posix_spawn and a read loop", "BM_QplRunCommandBig",
              "BM_BareSpawnBig"}})
