// make run's script stops everything it started when it is told to stop: SIGINT or
// SIGTERM from `timeout` (which signals the script and then its whole process group: the
// second signal arrives while the script cleans up), and SIGTERM to the script alone, as a
// service manager sends it. Under timeout the run has 45 seconds to come up, enough for a
// loaded machine. Afterwards no process of the run is left: none whose working directory
// or command line lies in the run's directory. Before the programs start, the script's
// install step has written the tree as the install root into the run's own registry.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/install_root.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The processes (pid and command line) whose working directory or command line lies in
// dir.
std::vector<std::string> ProcessesIn(const std::string& dir) {
  std::vector<std::string> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return {"/proc cannot be read"};
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::string base = std::string("/proc/") + entry->d_name;
    std::string command = Read(base + "/cmdline");
    for (char& c : command)
      if (c == '\0') c = ' ';
    char cwd[4096];
    ssize_t length = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
    std::string where = length > 0 ? std::string(cwd, static_cast<size_t>(length)) : "";
    if (command.find(dir) != std::string::npos || where.rfind(dir, 0) == 0)
      found.push_back(std::string(entry->d_name) + " " + command);
  }
  closedir(proc);
  return found;
}

// Waits up to ten seconds for the run's processes to be gone; those still there.
std::vector<std::string> LeftBehind(const std::string& dir) {
  std::vector<std::string> left;
  for (int i = 0; i < 100; ++i) {
    left = ProcessesIn(dir);
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return left;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The run's directory as the script names it at its end; empty when it does not.
std::string RunDirectory(const std::string& shown) {
  const std::string kept = "The run's files are kept in ";
  size_t at = shown.find(kept);
  if (at == std::string::npos) return "";
  at += kept.size();
  size_t end = shown.find_first_of(":\n", at);
  return shown.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct Stop {
  const char* name;
  const char* signal;  // for timeout; empty: SIGTERM to the script alone
};

class RunScript : public testing::TestWithParam<Stop> {};

TEST_P(RunScript, LeavesNoProcessOfTheRunWhenStopped) {
  const Stop& stop = GetParam();
  std::string dir = qtest::NamedDirectory(std::string("run_script_") + stop.name, true);
  ASSERT_FALSE(dir.empty());
  std::string out = dir + "/out";
  // The run's directory is made under TMPDIR, so every file and process of it lies in dir.
  std::vector<std::string> environment = {"TMPDIR=" + dir};
  if (*stop.signal != '\0') {
    qtest::ChildProcess run({"sh", "-c",
                             std::string("exec timeout -s ") + stop.signal +
                                 " 45 bash " RUN_SCRIPT " " QUENDAL_TREE " > '" + out + "' 2>&1"},
                            environment, dir);
    EXPECT_EQ(run.Finish(90), 124) << Read(out);
  } else {
    qtest::ChildProcess run(
        {"sh", "-c", "exec bash " RUN_SCRIPT " " QUENDAL_TREE " > '" + out + "' 2>&1"}, environment,
        dir);
    for (int i = 0; i < 600 && Read(out).find("Rows as they arrive") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.Finish(30), 0) << Read(out);
  }
  std::string shown = Read(out);
  EXPECT_NE(shown.find("Rows as they arrive"), std::string::npos) << shown;
  EXPECT_NE(shown.find("The run's files are kept in " + dir), std::string::npos) << shown;
  std::vector<std::string> left = LeftBehind(dir);
  EXPECT_TRUE(left.empty()) << Joined(left);
  // Whatever the test's expectations, nothing of the run outlives it.
  for (const std::string& line : left) kill(std::atoi(line.c_str()), SIGKILL);
  // The script names the tree by its absolute path, as the build gives it.
  std::string run = RunDirectory(shown);
  ASSERT_FALSE(run.empty()) << shown;
  setenv("QUENDAL_REGISTRY_DB", (run + "/registry.db").c_str(), 1);
  EXPECT_EQ(QUENDAL_TREE, qtest::InstallRootInRegistry()) << shown;
}

// Ctrl-C at any moment of the run, during its start-up too (the agents' TLS listeners
// and their port sharing's handshakes included): within 2 s the script and every process
// of the run have ended. Under ThreadSanitizer every program of the run is several times
// slower (each access checked, each thread's history kept), so there the bound is 10 s:
// a stop that waited on a handshake or a lock held across one would still pass it.
class RunScriptInterrupted : public testing::TestWithParam<int> {};

#if defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds kStopBound{10};
#else
constexpr std::chrono::seconds kStopBound{2};
#endif

TEST_P(RunScriptInterrupted, EndsEveryProcessWithinTwoSeconds) {
  const int delay_ms = GetParam();
  // The tree's SSL module is what turns the agents' HTTPS listeners on.
  ASSERT_EQ(access(QUENDAL_TREE "/lib/libqtrbe.so", R_OK), 0) << "no SSL module in " QUENDAL_TREE;
  std::string dir =
      qtest::NamedDirectory("run_script_interrupted_" + std::to_string(delay_ms), true);
  ASSERT_FALSE(dir.empty());
  std::string out = dir + "/out";
  qtest::ChildProcess run(
      {"sh", "-c", "exec bash " RUN_SCRIPT " " QUENDAL_TREE " > '" + out + "' 2>&1"},
      {"TMPDIR=" + dir}, dir);
  ASSERT_TRUE(run.started());
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  const auto stopped = std::chrono::steady_clock::now();
  kill(run.pid(), SIGINT);
  const auto deadline = stopped + kStopBound;
  bool ended = false;
  std::vector<std::string> left;
  for (;;) {
    ended = ended || run.Ended();
    left = ProcessesIn(dir);
    if (ended && left.empty()) break;
    if (std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - stopped);
  EXPECT_TRUE(ended) << "the script did not end within " << kStopBound.count() << " s of SIGINT\n"
                     << Read(out);
  EXPECT_TRUE(left.empty()) << "left after " << took.count() << " ms:\n"
                            << Joined(left) << Read(out);
  EXPECT_LE(took, kStopBound) << Read(out);
  std::printf("every process of the run ended %lld ms after SIGINT\n",
              static_cast<long long>(took.count()));
  // Whatever the expectations, nothing of the run outlives the test.
  for (const std::string& line : left) kill(std::atoi(line.c_str()), SIGKILL);
  run.Finish(0);
}

// The script's help and an option it does not take are answered before anything starts:
// the help is its header on standard output with status 0; a bad option is named on
// standard error above the header, with status 2.
TEST(RunScriptOptions, HelpAndABadOptionStartNothing) {
  const struct {
    const char* option;
    int status;
    bool header_on_stdout;
  } cases[] = {{"--help", 0, true}, {"-h", 0, true}, {"--bogus", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    std::string dir = qtest::NamedDirectory(std::string("run_script_option") + c.option, true);
    ASSERT_FALSE(dir.empty());
    qtest::ChildProcess run({"sh", "-c",
                             std::string("exec bash " RUN_SCRIPT " ") + c.option +
                                 " " QUENDAL_TREE " > '" + dir + "/out' 2> '" + dir + "/err'"},
                            {"TMPDIR=" + dir}, dir);
    EXPECT_EQ(run.Finish(20), c.status);
    const std::string out = Read(dir + "/out"), err = Read(dir + "/err");
    const std::string header = "scripts/run.sh [--discard] [TREE]";
    EXPECT_EQ(c.header_on_stdout, out.find(header) != std::string::npos) << out;
    EXPECT_EQ(!c.header_on_stdout, err.find(header) != std::string::npos) << err;
    if (c.header_on_stdout) {
      EXPECT_EQ("", err);
    } else {
      EXPECT_EQ(0u, err.find(std::string("run.sh: ") + c.option + " is no option of this script\n"))
          << err;
      EXPECT_EQ("", out);
    }
    EXPECT_EQ(out.find("Monitoring-server double"), std::string::npos) << out;
    std::vector<std::string> made;
    if (DIR* listing = opendir(dir.c_str())) {
      while (dirent* entry = readdir(listing))
        if (std::string(entry->d_name).rfind("quendal-run", 0) == 0) made.push_back(entry->d_name);
      closedir(listing);
    }
    EXPECT_TRUE(made.empty()) << "a run began: " << Joined(made);
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, RunScriptInterrupted, testing::Values(200, 1000, 3000),
                         [](const testing::TestParamInfo<int>& info) {
                           return "after_" + std::to_string(info.param) + "_ms";
                         });

INSTANTIATE_TEST_SUITE_P(Signals, RunScript,
                         testing::Values(Stop{"timeout_int", "INT"}, Stop{"timeout_term", "TERM"},
                                         Stop{"term_to_the_script", ""}),
                         [](const testing::TestParamInfo<Stop>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
