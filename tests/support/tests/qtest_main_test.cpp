// The shared test main: a skipped case is recorded with its reason, and fails the
// program under CI only; a child entry runs alone with --child and only then.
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

// The probe's output and exit status with these arguments.
ProbeRun RunProbeWith(const std::string& arguments) {
  const std::string dir = qtest::FreshDirectory("qtest_main_child");
  const std::string command = std::string(SKIP_PROBE) + " " + arguments + " > " + dir + "/out 2>&1";
  int raw = std::system(command.c_str());
  std::ifstream in(dir + "/out");
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

TEST(TestMain, ChildEntriesRunAloneAndOnlyWhenAsked) {
  struct Case {
    const char* arguments;
    int status;
    const char* shown;      // in the output
    const char* not_shown;  // nowhere in the output
  } cases[] = {
      {"--child Passing", 0, "[       OK ] Child.Passing", "Probe.Runs"},
      {"--child Failing", 1, "a check of the child fails", "Probe.Runs"},
      {"--child Missing", 127, "no child entry Missing", "Probe.Runs"},
      // The resolver's own state, freed after the leak check stopped looking at the
      // ending thread, is no leak of the program's.
      {"--child ExitsWhileAResolvingThreadEnds", 0, "Child.ExitsWhileAResolvingThreadEnds",
       "LeakSanitizer"},
      {"--gtest_list_tests", 0, "Probe.", "Child"},
  };
  for (const Case& c : cases) {
    ProbeRun run = RunProbeWith(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.log;
    EXPECT_NE(run.log.find(c.shown), std::string::npos) << c.arguments << "\n" << run.log;
    EXPECT_EQ(run.log.find(c.not_shown), std::string::npos) << c.arguments << "\n" << run.log;
  }
}

}  // namespace
