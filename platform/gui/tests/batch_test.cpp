#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"

namespace {

struct ProbeRun {
  int status = -1;
  std::string out;
};

// Runs the probe with every display variable removed from its environment and its
// standard error in errPath.
ProbeRun RunWithoutDisplay(std::vector<std::string> arguments, const std::string& errPath) {
  std::vector<std::string> command = {"env",
                                      "-u",
                                      "DISPLAY",
                                      "-u",
                                      "WAYLAND_DISPLAY",
                                      "-u",
                                      "QT_QPA_PLATFORM",
                                      "/bin/sh",
                                      "-c",
                                      "err=$1; shift; exec \"$0\" \"$@\" 2>\"$err\"",
                                      QGUI_BATCH_PROBE,
                                      errPath};
  command.insert(command.end(), arguments.begin(), arguments.end());
  qtest::ChildProcess child(command);
  ProbeRun run;
  if (!child.started() || !child.Exchange("", &run.out, 30)) return run;
  run.status = child.Finish(30);
  return run;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(BatchWithoutDisplayTest, AMessageBoxGoesToTheLogAndStderr) {
  std::string directory = qtest::NamedDirectory("batch", true);
  ProbeRun run = RunWithoutDisplay({"message", directory + "/svc.log"}, directory + "/err");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "answer No application no\n");
  const std::string line = "Stop services: The agent lz is still running.\n";
  EXPECT_EQ(ReadAll(directory + "/svc.log"), line);
  EXPECT_EQ(ReadAll(directory + "/err"), line);
}

TEST(BatchWithoutDisplayTest, ADialogOptionExitsNonZero) {
  std::string directory = qtest::NamedDirectory("batch", true);
  ProbeRun run = RunWithoutDisplay({"dialog"}, directory + "/err");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(ReadAll(directory + "/err")
                .find("-configure: this option shows a dialog and needs a display"),
            std::string::npos);
}

}  // namespace
