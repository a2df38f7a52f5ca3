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

// Runs the probe with every display variable removed from its environment (or, with
// display, DISPLAY alone set to it) and its standard error in errPath.
ProbeRun RunWithoutDisplay(std::vector<std::string> arguments, const std::string& errPath,
                           const std::string& display = std::string()) {
  std::vector<std::string> command = {
      "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "-u", "XAUTHORITY"};
  if (!display.empty()) command.push_back("DISPLAY=" + display);
  const std::vector<std::string> shell = {
      "/bin/sh", "-c", "err=$1; shift; exec \"$0\" \"$@\" 2>\"$err\"", QGUI_BATCH_PROBE, errPath};
  command.insert(command.end(), shell.begin(), shell.end());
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
  const std::string line = "Stop services: The agent lq is still running.\n";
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

// A display that is set but cannot be opened (no server answers on it): the program says so
// and ends with its code, instead of aborting in the window system's start.
TEST(BatchWithoutDisplayTest, ADisplayThatCannotBeOpenedEndsWithTheProgramsCode) {
  std::string directory = qtest::NamedDirectory("batch", true);
  for (const char* mode : {"dialog", "window"}) {
    SCOPED_TRACE(mode);
    ProbeRun run = RunWithoutDisplay({mode}, directory + "/err", ":987");
    EXPECT_EQ(run.status, std::string(mode) == "dialog" ? 1 : 2) << ReadAll(directory + "/err");
    EXPECT_NE(ReadAll(directory + "/err")
                  .find(": this command line opens a window or dialog, "
                        "and no display can be opened"),
              std::string::npos)
        << ReadAll(directory + "/err");
  }
}

}  // namespace
