// The address translation dialogs offscreen: 171 through its handler table (its switches,
// OK writing back, Cancel leaving the caller's texts) and 172 through its launcher entry;
// "Modify..." opening dialog 143 on the path as typed before the edit lost the focus, and
// "Edit File..." the editor on it (a recorder in the editor's place); a screenshot of each.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../../../agents/tests/agents_fixture.h"
#include "qgui_testing/offscreen.h"
#include "svcagentsview/nat_settings_dialog.h"
#include "svcframe/edit_partition_dialog.h"
#include "svcnatview/client_nat_dialog.h"
#include "svcnatview/nat_dialog_launchers.h"

namespace {

namespace fs = std::filesystem;
using qgui_testing::Click;
using qgui_testing::FindControl;
using qgui_testing::FindControlAs;
using svcagentsview::CNatSettingsDlg;
using svcframe::CEditPartitionDlg;

class NatDialogsTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    files_.SetUp();
    svcnatview::SetClientNatLauncher(launchers_);
  }
  static void Open(QDialog& dialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
  fs::path Root() const { return files_.Root(); }
  // A partition file of one row named by its name.
  std::string PartitionFile(const std::string& name) const {
    const fs::path path = Root() / (name + ".txt");
    std::ofstream(path) << name << "  IP.PIPE:gw." << name << "  \n";
    return path.string();
  }
  // The rows dialog 143 shows, once it is the active modal window; then it is cancelled.
  void ReadPartitionDialogLater(std::string* firstRow) {
    qgui_testing::AnswerModalOfType<CEditPartitionDlg>([firstRow](CEditPartitionDlg* dialog) {
      QTreeWidgetItem* row = dialog->List()->topLevelItem(0);
      *firstRow = row == nullptr ? "(none)" : row->text(0).toStdString();
      dialog->reject();
    });
  }

  class Files : public svcagents_testing::AgentsCase {
   public:
    using AgentsCase::FileText;
    using AgentsCase::SetUp;
    void TestBody() override {}
    fs::path Root() const { return root_; }
  } files_;
  svcbase::DialogLaunchers launchers_;
};

TEST_F(NatDialogsTest, Dialog171EnablesItsControlsByItsSwitchesAndWritesBackOnOk) {
  const svcagentsview::NatSettingsHandlers handlers =
      svcnatview::MakeNatSettingsHandlers(launchers_);
  const int fileControls[] = {svcagentsview::kNatPartitionFile,
                              svcagentsview::kNatPartitionFileLabel, svcagentsview::kNatFileGroup,
                              svcagentsview::kNatModify, svcagentsview::kNatEditFile};
  const int nameControls[] = {svcagentsview::kNatPartitionName,
                              svcagentsview::kNatPartitionNameLabel};
  struct Case {
    bool fileSwitch, nameSwitch;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fileSwitch) + std::to_string(c.nameSwitch));
    std::string file = "/opt/q/qrppartition.txt", name = "ZONE1";
    CNatSettingsDlg dialog(file, name, c.fileSwitch, c.nameSwitch, handlers);
    Open(dialog);
    for (int number : fileControls)
      EXPECT_EQ(FindControl(&dialog, number)->isEnabled(), c.fileSwitch);
    for (int number : nameControls)
      EXPECT_EQ(FindControl(&dialog, number)->isEnabled(), c.nameSwitch);
    if (!c.fileSwitch && !c.nameSwitch)
      EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "dialog171").empty());
    if (c.nameSwitch) qgui_testing::Retype(&dialog, svcagentsview::kNatPartitionName, "ZONE2");
    Click(FindControl(&dialog, 1));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(file, "/opt/q/qrppartition.txt");
    EXPECT_EQ(name, c.nameSwitch ? "ZONE2" : "ZONE1");
  }
  std::string file = "/opt/q/qrppartition.txt", name = "ZONE1";
  CNatSettingsDlg cancelled(file, name, true, true, handlers);
  Open(cancelled);
  qgui_testing::Retype(&cancelled, svcagentsview::kNatPartitionName, "ZONE9");
  Click(FindControl(&cancelled, 2));
  EXPECT_EQ(cancelled.result(), QDialog::Rejected);
  EXPECT_EQ(name, "ZONE1");
}

TEST_F(NatDialogsTest, ModifyOpensThePartitionFileAsTypedAndEditFileTheEditorOnIt) {
  const svcagentsview::NatSettingsHandlers handlers =
      svcnatview::MakeNatSettingsHandlers(launchers_);
  const std::string first = PartitionFile("FIRST"), typed = PartitionFile("TYPED");
  const char* editor = std::getenv("SVCPANEL_TEXT_EDITOR");
  ASSERT_NE(editor, nullptr) << "the test's environment names the recorder";
  fs::create_directories(fs::path(editor).parent_path());
  std::ofstream(editor) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.words\"\n";
  fs::permissions(editor, fs::perms::owner_all);

  // Dialog 171, the agents'.
  std::string file = first, name = "ZONE1";
  CNatSettingsDlg agent(file, name, true, true, handlers);
  Open(agent);
  qgui_testing::Retype(&agent, svcagentsview::kNatPartitionFile, QString::fromStdString(typed));
  std::string row;
  ReadPartitionDialogLater(&row);
  Click(FindControl(&agent, svcagentsview::kNatModify));
  EXPECT_EQ(row, "TYPED");
  Click(FindControl(&agent, svcagentsview::kNatEditFile));
  EXPECT_EQ(files_.FileText(std::string(editor) + ".words"), typed + "\n");
  Click(FindControl(&agent, 2));
  EXPECT_EQ(file, first) << "the editors leave the caller's text to OK";

  // Dialog 172 through its launcher: the texts go back only after OK.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    fs::remove(std::string(editor) + ".words");
    svcbase::DialogRequest request;
    request.name = first;
    request.value = "ZONE1";
    std::string shownFile, shownName;
    qgui_testing::AnswerModalOfType<svcnatview::CClientNatDlg>([&](svcnatview::CClientNatDlg*
                                                                       client) {
      for (int number : {svcnatview::kClientPartitionFileLabel, svcnatview::kClientPartitionFile,
                         svcnatview::kClientModify, svcnatview::kClientEditFile,
                         svcnatview::kClientPartitionNameLabel, svcnatview::kClientPartitionName})
        EXPECT_TRUE(FindControl(client, number)->isEnabled()) << number;
      shownFile =
          FindControlAs<QLineEdit>(client, svcnatview::kClientPartitionFile)->text().toStdString();
      shownName =
          FindControlAs<QLineEdit>(client, svcnatview::kClientPartitionName)->text().toStdString();
      if (ok) EXPECT_FALSE(qgui_testing::Screenshot(client, "dialog172").empty());
      qgui_testing::Retype(client, svcnatview::kClientPartitionFile, QString::fromStdString(typed));
      qgui_testing::Retype(client, svcnatview::kClientPartitionName, "ZONE2");
      ReadPartitionDialogLater(&row);
      row.clear();
      Click(FindControl(client, svcnatview::kClientModify));
      EXPECT_EQ(row, "TYPED");
      Click(FindControl(client, svcnatview::kClientEditFile));
      Click(FindControl(client, ok ? 1 : 2));
    });
    EXPECT_EQ(launchers_.Run(svcnatview::kClientNatDialog, request),
              ok ? svcbase::DialogAnswer::kOk : svcbase::DialogAnswer::kCancel);
    EXPECT_EQ(shownFile, first);
    EXPECT_EQ(shownName, "ZONE1");
    EXPECT_EQ(files_.FileText(std::string(editor) + ".words"), typed + "\n");
    EXPECT_EQ(request.name, ok ? typed : first);
    EXPECT_EQ(request.value, ok ? "ZONE2" : "ZONE1");
  }
}

}  // namespace
