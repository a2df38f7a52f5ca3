// The shared test main: a skipped case is recorded with its reason, and fails the
// program under CI only.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qtest/test_directory.h"

namespace {

struct ProbeRun {
  int status;
  std::string log;
};

ProbeRun RunProbe(const std::string& ci) {
  const std::string dir = qtest::FreshDirectory("qtest_main_" + (ci.empty() ? std::string("local") : ci));
  const std::string log = dir + "/skipped.txt";
  const std::string command = "env -u CI " + (ci.empty() ? std::string() : "CI=" + ci + " ") +
                              "QTEST_SKIP_PROBE=1 QUENDAL_SKIP_LOG=" + log + " " + SKIP_PROBE +
                              " >/dev/null 2>&1";
  int raw = std::system(command.c_str());
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

TEST(TestMain, SkippedCasesAreRecordedAndFailOnlyUnderCi) {
  struct Case {
    const char* ci;
    int status;
  } cases[] = {{"", 0}, {"false", 0}, {"true", 1}, {"1", 1}};
  for (const Case& c : cases) {
    ProbeRun run = RunProbe(c.ci);
    EXPECT_EQ(run.status, c.status) << "CI=" << c.ci;
    EXPECT_EQ(run.log, "SKIPPED Probe.SkipsItself: no such tool here\n") << "CI=" << c.ci;
  }
}

}  // namespace
