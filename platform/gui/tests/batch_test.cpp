#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "qtest/case_directory.h"

namespace {

struct ProbeRun {
  int status = -1;
  std::string out;
};

// Runs the probe with every display variable removed from its environment.
ProbeRun RunWithoutDisplay(const std::string& arguments, const std::string& errPath) {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                        std::string(QGUI_BATCH_PROBE) + "' " + arguments + " 2>'" + errPath + "'";
  ProbeRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.out += buffer;
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  ProbeRun run = RunWithoutDisplay("message '" + directory + "/svc.log'", directory + "/err");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "answer No application no\n");
  const std::string line = "Stop services: The agent lz is still running.\n";
  EXPECT_EQ(ReadAll(directory + "/svc.log"), line);
  EXPECT_EQ(ReadAll(directory + "/err"), line);
}

TEST(BatchWithoutDisplayTest, ADialogOptionExitsNonZero) {
  std::string directory = qtest::NamedDirectory("batch", true);
  ProbeRun run = RunWithoutDisplay("dialog", directory + "/err");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(ReadAll(directory + "/err")
                .find("-configure: this option shows a dialog and needs a display"),
            std::string::npos);
}

}  // namespace
