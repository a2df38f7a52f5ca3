// One attribute file's situations, each exported and then altered: the report tool's
// driver commands through the command-line driver double (two starts a situation, and
// the listing), against a bare posix_spawn and waitpid of /bin/true twice a situation, as
// situations per second.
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
#include "watch_census/census_run.h"
#include "watch_census/driver_failures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSituations = 40;

// The work directory with each situation's export already in place, and a driver script
// that answers every command with the listing and success: the tool keeps the listing from
// enumwatch, showwatch's copy goes to its scratch file and alterwatch's to standard output.
class Census {
 public:
  Census() : root_(qbench::ScratchDirectory("bench_watch_census")) {
    std::error_code failed;
    for (const char* folder : {"bin", "update", "attr"})
      if (!fs::create_directories(root_ / folder, failed))
        qbench::SetUpFailed("could not make " + (root_ / folder).string() + ": " +
                            failed.message());
    std::ofstream(root_ / "attr" / "qlq.atr") << "name Old_Name_U\n";
    std::ofstream script(root_ / "script");
    script << "output\tName,Type\n";
    for (int i = 0; i < kSituations; ++i) {
      const std::string name = "Sit_" + std::to_string(i);
      script << "output\t" << name << ",Linux OS\n";
      names_.push_back(name);
    }
    script << "exit\t0\n";
    fs::create_symlink(OPSCTL_DOUBLE, root_ / "bin" / "opsctl");
    ::setenv("PATH", (root_ / "bin").c_str(), 1);
    ::setenv("OPSCTL_SCRIPT", (root_ / "script").c_str(), 1);
    ::unsetenv("OPSCTL_RECORD");
    context_.updateFlag = 1;
    context_.workDirectory = (root_ / "update").string();
    context_.attributeDirectory = (root_ / "attr").string();
    context_.attributeFiles = {"qlq.atr"};
  }
  ~Census() {
    std::error_code error;
    fs::remove_all(root_, error);
  }
  // The exports as the server gives them before the rewrite.
  void ResetExports() const {
    for (const std::string& name : names_)
      std::ofstream(root_ / "update" / ("sit_" + name + ".txt"))
          << "<TABLE><ROW><SITNAME>" << name << "</SITNAME><TEXT><![CDATA[Disk]]></TEXT>"
          << "<PDT><![CDATA[*IF *VALUE T.Old_Name *EQ 1]]></PDT></ROW></TABLE>";
  }
  const watch_census::CensusContext& context() const { return context_; }

 private:
  fs::path root_;
  std::vector<std::string> names_;
  watch_census::CensusContext context_;
};

// Standard output to /dev/null while it lives: the tool's messages and alterwatch's.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

void Rate(benchmark::State& state) {
  state.counters["situations_per_second"] =
      benchmark::Counter(kSituations, benchmark::Counter::kIsIterationInvariantRate);
}

void Census_Situations(benchmark::State& state) {
  static const Census census;
  watch_census::ReportOutput out;  // no install root: no results file, no trace
  watch_census::Driver driver(out, "opsctl", std::chrono::seconds(60));
  bool ran = true;
  {
    QuietStdout quiet;
    for (auto _ : state) {
      state.PauseTiming();
      census.ResetExports();
      state.ResumeTiming();
      try {
        watch_census::processAttrFile(out, driver, census.context(), "qlq.atr");
      } catch (const watch_census::RunEnded&) {
        ran = false;
      }
      if (!ran) break;
    }
  }
  if (!qbench::Require(state, ran, "a driver command failed")) return;
  Rate(state);
}
BENCHMARK(Census_Situations)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareSpawn_Situations(benchmark::State& state) {
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  bool ran = true;
  for (auto _ : state) {
    for (int i = 0; i < 2 * kSituations && ran; ++i) {
      pid_t pid = 0;
      int status = 0;
      ran = ::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0 &&
            ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!qbench::Require(state, ran, "/bin/true could not be run")) break;
  }
  Rate(state);
}
BENCHMARK(BareSpawn_Situations)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QBENCH_MAIN(
    {{"situations per second, exported and altered: report tool through the driver "
      "double / posix_spawn of /bin/true twice",
      "Census_Situations", "BareSpawn_Situations", "situations_per_second"}})
