// Console messages in program mode: the framework's message command (a double in
// tests/peers/qgnmesg) is found through a test registry's BinPath and started without a
// shell; each settings combination runs in a child process of its own.
#include "xdpudp/console_message.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "qreg/registry.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "xdpudp/threads.h"

#ifndef QGNMESG_DOUBLE_DIR
#error "QGNMESG_DOUBLE_DIR names the directory of the message command's double"
#endif

namespace {

std::string SelfPath() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : "";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* kText = "Disk \"C\" is full; $(x) `id` 'q'";

TEST(ConsoleChild, Run) {
  if (std::getenv("XDPUDP_CONSOLE_CHILD") == nullptr) GTEST_SUCCEED() << "runs only as the child";
  if (std::getenv("XDPUDP_CONSOLE_CHILD") == nullptr) return;
  const char* bin_path = std::getenv("XDPUDP_BINPATH");
  if (bin_path != nullptr) {  // the test registry of the engine's instance
    QREG_HKEY key = nullptr;
    ASSERT_EQ(QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE,
                             "SOFTWARE\\Quendal\\QAV\\Ver620\\Primary\\Configuration", &key),
              0);
    ASSERT_EQ(QREG_SetValue(key, "BinPath", QREG_SZ, bin_path,
                            static_cast<uint32_t>(strlen(bin_path) + 1)),
              0);
    QREG_CloseKey(key);
  }
  QAV0_SetDPstartMode(1);
  printf("rc1=%d\n", QAV0_JQconsoleMessage("DISK FULL", "WARNING", kText));
  printf("rc2=%d\n", QAV0_JQconsoleMessage(nullptr, nullptr, "plain"));
  printf("rc3=%d\n", QAV0_JQconsoleMessage("C", "S", nullptr));
  const char* own = getenv("QFN_RAS1");
  printf("own=%s\n", own != nullptr ? own : "unset");
  fflush(stdout);
}

std::string RunChild(const std::vector<std::string>& environment,
                     const std::string& directory = "") {
  std::vector<std::string> full = environment;
  full.push_back("XDPUDP_CONSOLE_CHILD=1");
  qtest::ChildProcess child({SelfPath(), "--gtest_filter=ConsoleChild.Run"}, full, directory);
  EXPECT_TRUE(child.started());
  std::string output;
  EXPECT_TRUE(child.Exchange("", &output, 60));
  EXPECT_EQ(child.Finish(30), 0) << output;
  return output;
}

TEST(ConsoleMessage, ProgramModeStartsTheCommandWithOneTextArgument) {
  std::string dir = qtest::FreshDirectory("console");
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(access(QGNMESG_DOUBLE_DIR "/QGNMESG", X_OK), 0)
      << "the message command's double is missing";
  // A decoy in the working directory: "." is never searched.
  std::ofstream(dir + "/QGNMESG") << "#!/bin/sh\necho decoy >>\"$QGNMESG_RECORD\"\n";
  chmod((dir + "/QGNMESG").c_str(), 0755);
  std::string record = dir + "/record.txt";
  std::string output = RunChild(
      {"QUENDAL_REGISTRY_DB=" + dir + "/registry.db", "XDPUDP_BINPATH=" QGNMESG_DOUBLE_DIR,
       "QGNMESG_RECORD=" + record, "PATH=.:" + std::string(getenv("PATH")), "QFN_RAS1=ERROR"},
      dir);
  EXPECT_NE(output.find("rc1=3"), std::string::npos) << output;  // the command's exit status
  EXPECT_NE(output.find("rc2=3"), std::string::npos) << output;
  EXPECT_NE(output.find("rc3=-1"), std::string::npos) << output;
  EXPECT_NE(output.find("own=ERROR"), std::string::npos)
      << "the blank trace setting is the command's only";
  EXPECT_EQ(Slurp(record), std::string("arg[-s]\narg[WARNING]\narg[-c]\narg[DISK]\narg[") + kText +
                               "]\nQFN_RAS1[ ]\nend\narg[plain]\nQFN_RAS1[ ]\nend\n");
}

TEST(ConsoleMessage, SwitchedOff) {
  std::string dir = qtest::FreshDirectory("console_off");
  ASSERT_FALSE(dir.empty());
  std::string record = dir + "/record.txt";
  std::string output =
      RunChild({"QUENDAL_REGISTRY_DB=" + dir + "/registry.db", "XDPUDP_BINPATH=" QGNMESG_DOUBLE_DIR,
                "QGNMESG_RECORD=" + record, "QAV_PZL=no"});
  EXPECT_NE(output.find("rc1=-1"), std::string::npos) << output;
  EXPECT_NE(output.find("rc2=-1"), std::string::npos) << output;
  EXPECT_NE(access(record.c_str(), F_OK), 0) << "nothing was started";
}

TEST(ConsoleMessage, CommandNotFound) {
  std::string dir = qtest::FreshDirectory("console_none");
  ASSERT_FALSE(dir.empty());
  std::string output =
      RunChild({"QUENDAL_REGISTRY_DB=" + dir + "/registry.db", "PATH=/nonexistent"});
  EXPECT_NE(output.find("rc1=-1"), std::string::npos) << output;
}

}  // namespace
