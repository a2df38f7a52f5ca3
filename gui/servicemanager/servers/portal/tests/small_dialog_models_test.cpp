// The small dialogs' models: the reboot list with and without hints and the restart asked
// for through a recorder of the system manager, the remote computer's length check, the
// ENV file choice's lines and keys, and the port-pool help texts.
#include "svcportal/small_dialog_models.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../../agents/tests/agents_fixture.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(SmallDialogModelsTest, TheRebootListHasTwoLinesWithoutHintsAndTheHeadingWithThem) {
  const Lines plain = {"You should reboot now for changes to take affect.", " "};
  const Lines none;
  EXPECT_EQ(svcportal::RebootLines(nullptr), plain);
  EXPECT_EQ(svcportal::RebootLines(&none), plain);
  const Lines hints = {"hint one", "hint two"};
  EXPECT_EQ(
      svcportal::RebootLines(&hints),
      (Lines{"You should reboot now for changes to take affect.", " ",
             "Before doing so, examine the hints below for additional",
             "information to aid in your decision.", " ", "HINTS: ", " ", "hint one", "hint two"}));
  EXPECT_EQ(svcportal::RebootFailedText(),
            "The automatic shutdown operation has failed.\nPlease reboot manually.");
}

TEST(SmallDialogModelsTest, TheEnvFileChoiceSplitsItsEntriesAndTakesTheKeyOfTheLine) {
  const Lines entries = {"QPSENV|Portal server", "  SPACED KEY  |the other", "NOBAR",
                         "HAS:COLON|desc", "Lower|Case Kept"};
  const Lines lines = svcportal::EnvFileLines(entries);
  EXPECT_EQ(lines, (Lines{"QPSENV: Portal server", "  SPACED KEY  : the other",
                          "NOBAR: ", "HAS:COLON: desc", "Lower: Case Kept"}));
  struct Case {
    int selected;
    std::string key;
    int index;
  } cases[] = {{0, "QPSENV", 0}, {1, "SPACED KEY", 1}, {2, "NOBAR", 2}, {3, "HAS", 3},
               {4, "Lower", 4},  {-1, "", -1},         {5, "", -1}};
  for (const Case& c : cases) {
    svcportal::EnvFileChoice choice = svcportal::ChooseEnvFile(lines, c.selected);
    EXPECT_EQ(choice.key, c.key) << c.selected;
    EXPECT_EQ(choice.index, c.index) << c.selected;
  }
  // A line whose key holds no ":" gives back the whole key.
  EXPECT_EQ(svcportal::ChooseEnvFile({"KEYONLY"}, 0).key, "KEYONLY");
}

TEST(SmallDialogModelsTest, TheRemoteComputerNameIsCheckedForLengthOutsideSilentModeOnly) {
  const std::string longest(svcportal::kRemoteHostCap, 'h');
  EXPECT_FALSE(svcportal::RemoteHostTooLong(longest, false));
  EXPECT_TRUE(svcportal::RemoteHostTooLong(longest + "h", false));
  EXPECT_FALSE(svcportal::RemoteHostTooLong(longest + "h", true));
  EXPECT_EQ(svcportal::PortPoolHelpTexts().size(), 4u);
  EXPECT_EQ(svcportal::PortPoolHelpTexts()[1],
            "Port pool ranges cannot exceed 1024.  For example, 5000-7000 is invalid.");
}

class SystemRestartTest : public svcagents_testing::AgentsCase {};

TEST_F(SystemRestartTest, TheRestartIsAskedForAndLoggedAndARefusalIsFalse) {
  const char* configured = std::getenv("QSVC_REBOOT_PROGRAM");
  ASSERT_NE(configured, nullptr) << "the test's environment names the recorder";
  const fs::path program = configured;
  fs::create_directories(program.parent_path());
  for (int code : {0, 1}) {
    SCOPED_TRACE(code);
    fs::remove(program.string() + ".words");
    std::ofstream(program) << "#!/bin/sh\necho \"$@\" > \"$0.words\"\nexit " << code << "\n";
    fs::permissions(program, fs::perms::owner_all);
    EXPECT_EQ(svcportal::RequestSystemRestart(), code == 0);
    EXPECT_EQ(FileText(program.string() + ".words"), "reboot\n");
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("CRebootDlg::OnOK: asking the system to restart"), std::string::npos) << log;
  EXPECT_NE(log.find("the restart was refused: 1"), std::string::npos) << log;
}

}  // namespace
