// The address translation dialogs' model: the partition controls each dialog opens with,
// the caller's texts changed only on OK, and "Edit File" opening the path as typed in the
// text editor, over a recorder in the editor's place.
#include "svcnat/nat_settings_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../../agents/tests/agents_fixture.h"

namespace {

namespace fs = std::filesystem;
using svcnat::NatDialog;

// Checks the model without widgets: the opening switches, the write-back on OK, and the launch of
// the text editor. The first two tests need only local values, while the last replaces the editor
// with a script that records its arguments.
TEST(NatSettingsModelTest, EachDialogOpensItsPartitionControlsBySwitches) {
  struct Case {
    NatDialog dialog;
    bool fileSwitch, nameSwitch;
    bool file, name;
  } cases[] = {
      {NatDialog::kAgent, false, false, false, false},
      {NatDialog::kAgent, true, false, true, false},
      {NatDialog::kAgent, false, true, false, true},
      {NatDialog::kAgent, true, true, true, true},
      {NatDialog::kClient, false, false, true, true},
  };
  for (const Case& c : cases) {
    svcnat::NatEnabling enabling = svcnat::OpeningEnabling(c.dialog, c.fileSwitch, c.nameSwitch);
    EXPECT_EQ(enabling.partitionFile, c.file) << static_cast<int>(c.dialog) << c.fileSwitch;
    EXPECT_EQ(enabling.partitionName, c.name) << static_cast<int>(c.dialog) << c.nameSwitch;
  }
}

// The inner block stands for a cancelled run: its model is edited and destroyed without Ok, and
// both texts must be as before.
TEST(NatSettingsModelTest, TheCallersTextsChangeOnlyOnOk) {
  std::string file = "/opt/q/qrppartition.txt", name = "ZONE1";
  {
    svcnat::NatSettingsModel model(file, name);
    EXPECT_EQ(model.partitionFile, file);
    EXPECT_EQ(model.partitionName, name);
    model.partitionFile = "/other.txt";
    model.partitionName = "ZONE2";
  }
  EXPECT_EQ(file, "/opt/q/qrppartition.txt") << "cancelled";
  EXPECT_EQ(name, "ZONE1");
  svcnat::NatSettingsModel model(file, name);
  model.partitionFile = "/other.txt";
  // An empty name is a value like any other and must replace ZONE1, not count as unchanged.
  model.partitionName = "";
  model.Ok();
  EXPECT_EQ(file, "/other.txt");
  EXPECT_EQ(name, "");
}

class NatEditFileTest : public svcagents_testing::AgentsCase {};

TEST_F(NatEditFileTest, EditFileOpensThePathAsTypedAndWaitsForTheEditor) {
  const char* editor = std::getenv("SVCPANEL_TEXT_EDITOR");
  ASSERT_NE(editor, nullptr) << "the test's environment names the recorder";
  fs::create_directories(fs::path(editor).parent_path());
  // The recorder sleeps, writes its arguments one per line to a file beside itself, and exits with
  // 4. Were EditFile not to wait, neither the code nor the file would be there to check.
  std::ofstream(editor) << "#!/bin/sh\nsleep 0.3\nprintf '%s\\n' \"$@\" > \"$0.words\"\nexit 4\n";
  // The script needs the execute permission to be started as a program.
  fs::permissions(editor, fs::perms::owner_all);
  std::string file = "/opt/q/qrppartition.txt", name;
  svcnat::NatSettingsModel model(file, name);
  // The space, semicolon and $(x) would be split or expanded by a shell; the path has to arrive
  // untouched.
  model.partitionFile = (root_ / "my partitions;$(x).txt").string();
  EXPECT_EQ(model.EditFile(svcagents::BlockingWait), 4);
  // One line means one argument, equal to the path.
  EXPECT_EQ(FileText(std::string(editor) + ".words"), model.partitionFile + "\n");
  // Editing the file is no OK, so the caller's text keeps its old path.
  EXPECT_EQ(file, "/opt/q/qrppartition.txt");
}

}  // namespace
