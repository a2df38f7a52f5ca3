// qplrunner per request against the plain file work it wraps: a get of one instance's
// configuration against `cat` of the same .cfg file, a put of a full configuration
// against `cp` of it. The program runs in a temporary install of its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"

extern char** environ;

namespace {

struct Install {
  std::string home;
  std::string config_file;
  std::string stream_file;
  std::vector<std::string> environment;
};

const Install& TheInstall() {
  static const Install install = [] {
    Install made;
    made.home = qbench::ScratchDirectory("bench_qplrunner");
    std::string agents = made.home + "/MUDARN6/";
    std::error_code failed;
    std::filesystem::create_directories(agents, failed);
    if (!failed) std::filesystem::create_directories(made.home + "/tmp", failed);
    if (failed) qbench::SetUpFailed("could not make the install tree: " + failed.message());
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string stream = "FULL_CONFIG\nINSTANCE=inst1 [\n";
    for (int s = 0; s < 20; ++s) {
      stream += "\tSECTION=S" + std::to_string(s) + " [ ";
      for (int e = 0; e < 10; ++e)
        stream += "{ key" + std::to_string(e) + "=value " + std::to_string(e) + " }  ";
      stream += "]\n";
    }
    stream += "]\n";
    made.config_file = agents + host + "_x9_inst1.cfg";
    qbench::WriteFile(made.config_file, stream.substr(12));
    made.stream_file = made.home + "/stream";
    qbench::WriteFile(made.stream_file, stream);
    for (char** e = environ; *e; ++e) made.environment.push_back(*e);
    made.environment.push_back("QUENDAL_HOME=" + made.home);
    made.environment.push_back("TMPDIR=" + made.home + "/tmp");
    made.environment.push_back("QUENDAL_REGISTRY_DB=" + made.home + "/registry.db");
    return made;
  }();
  return install;
}

// Runs the words with standard input from a file (or /dev/null) and the other streams to
// /dev/null; its exit code.
int Run(std::vector<std::string> words, const std::string& input) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries = TheInstall().environment;
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_QplrunnerGet(benchmark::State& state) {
  for (auto _ : state)
    if (!qbench::Require(state,
                         Run({QPLRUNNER_PROGRAM, "-g", "inst1:host:NT", "-pc", "x9"}, "") == 0,
                         "get failed"))
      break;
}
BENCHMARK(BM_QplrunnerGet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatConfig(benchmark::State& state) {
  for (auto _ : state)
    if (!qbench::Require(state, Run({"cat", TheInstall().config_file}, "") == 0, "cat failed"))
      break;
}
BENCHMARK(BM_CatConfig)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QplrunnerPut(benchmark::State& state) {
  for (auto _ : state)
    if (!qbench::Require(state,
                         Run({QPLRUNNER_PROGRAM, "-p", "inst1:host:NT", "-pc", "x9"},
                             TheInstall().stream_file) == 0,
                         "put failed"))
      break;
}
BENCHMARK(BM_QplrunnerPut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpConfig(benchmark::State& state) {
  for (auto _ : state)
    if (!qbench::Require(
            state, Run({"cp", TheInstall().stream_file, TheInstall().home + "/copy.cfg"}, "") == 0,
            "cp failed"))
      break;
}
BENCHMARK(BM_CpConfig)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QBENCH_MAIN(
    {{"time per get: qplrunner -g / cat of the .cfg file", "BM_QplrunnerGet", "BM_CatConfig"},
     {"time per put: qplrunner -p / cp of the .cfg file", "BM_QplrunnerPut", "BM_CpConfig"}})
