// The system's restart over a recorder in place of the system manager: the one word it is
// given, its answer passed on, and a program that cannot start.
#include "qsvc/system_restart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// The recorder QSVC_REBOOT_PROGRAM names writes its words beside itself and exits with code.
void WriteRecorder(const fs::path& program, int code) {
  fs::create_directories(program.parent_path());
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$0.words\"\nexit " << code
                         << "\n";
  fs::permissions(program, fs::perms::owner_all);
}

std::string Words(const fs::path& program) {
  std::ifstream in(program.string() + ".words");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SystemRestartTest, TheRebootCommandRunsWithOneWordAndItsAnswerIsPassedOn) {
  const char* configured = std::getenv("QSVC_REBOOT_PROGRAM");
  ASSERT_NE(configured, nullptr) << "the test's environment names the recorder";
  const fs::path program = configured;
  for (int code : {0, 3}) {
    fs::remove(program.string() + ".words");
    WriteRecorder(program, code);
    EXPECT_EQ(qsvc::RequestRestart(), code);
    EXPECT_EQ(Words(program), program.string() + "\nreboot\n");
  }
  fs::remove(program);
  EXPECT_EQ(qsvc::RequestRestart(), ENOENT);
}

}  // namespace
