// The local variable overrides, dialog 119: its title through the formatter, the list and
// its buttons' enabling, entries through a test launcher of dialog 120 with the variables
// offered to it, the duplicate refused without regard to case, and the map OK leaves.
#include "svcframe/override_local_dialog.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "dialog_case.h"

namespace {

using svcbase::DialogAnswer;
using svcbase::DialogRequest;
using svcframe_testing::DialogCase;

class OverrideLocalTest : public DialogCase {
 protected:
  // Dialog 120 answers OK with the next name and value, recording what it was handed.
  void AnswerEntries(std::vector<std::pair<std::string, std::string>> answers) {
    answers_ = std::move(answers);
    launchers_.Set(120, [this](DialogRequest& request) {
      handed_.push_back(request);
      if (answers_.empty()) return DialogAnswer::kCancel;
      request.name = answers_.front().first;
      request.value = answers_.front().second;
      answers_.erase(answers_.begin());
      return DialogAnswer::kOk;
    });
  }

  QStringList Row(svcframe::COverrideLocalDlg& dialog, int row) {
    QTreeWidgetItem* item = dialog.List()->topLevelItem(row);
    return item == nullptr ? QStringList() : QStringList{item->text(0), item->text(1)};
  }

  svcframe::VariableMap variables_ = {{"PATH", "/opt/q/bin"}, {"QFN_RAS1", "ERROR"}};
  svcbase::DialogLaunchers launchers_;
  std::vector<std::pair<std::string, std::string>> answers_;
  std::vector<DialogRequest> handed_;
};

TEST_F(OverrideLocalTest, OpensWithItsTitleColumnsRowsAndButtonsFollowingTheSelection) {
  svcframe::COverrideLocalDlg dialog(QStringLiteral("Hub Server"), variables_, 7, launchers_);
  Open(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Hub Server: Override Local Variable Settings"));
  QTreeWidget* list = dialog.List();
  EXPECT_EQ(list->objectName(), QStringLiteral("c1171"));
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("Variable"));
  EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Value"));
  EXPECT_EQ(list->columnWidth(0), 160);
  EXPECT_EQ(list->columnWidth(1), 200);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(Row(dialog, 0), (QStringList{"PATH", "/opt/q/bin"}));
  QWidget* edit = qgui_testing::FindControl(&dialog, 1175);
  QWidget* remove = qgui_testing::FindControl(&dialog, 1174);
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(remove->isEnabled());
  ClickRow(list, 1);
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_TRUE(remove->isEnabled());
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "override").empty());
  list->clearSelection();
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_FALSE(remove->isEnabled());
}

TEST_F(OverrideLocalTest, AddsEditsAndDeletesRowsAndOkStoresThem) {
  AnswerEntries({{"path", "/elsewhere"}, {"VEXO_HOSTNAME", "hub1"}, {"ignored", "/opt/q/lib"}});
  svcframe::COverrideLocalDlg dialog(QStringLiteral("Hub Server"), variables_, 7, launchers_);
  const svcframe::VariableMap local = {{"VEXO_HOSTNAME", "host0"}, {"QRP_FAMILIES", "ip.pipe"}};
  dialog.SetOfferedVariables(&local);
  Open(dialog);
  QString text;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1173));
  EXPECT_EQ(text, QStringLiteral("Variable already defined."));
  EXPECT_EQ(dialog.List()->topLevelItemCount(), 2);
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1173));
  ASSERT_EQ(dialog.List()->topLevelItemCount(), 3);
  EXPECT_EQ(Row(dialog, 2), (QStringList{"VEXO_HOSTNAME", "hub1"}));

  ClickRow(dialog.List(), 0);
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1175));
  // Edit replaces the value only.
  EXPECT_EQ(Row(dialog, 0), (QStringList{"PATH", "/opt/q/lib"}));
  ASSERT_EQ(handed_.size(), 3u);
  EXPECT_EQ(handed_[0].mode, 1);
  EXPECT_EQ(handed_[0].modeValue, 7);
  EXPECT_EQ(handed_[0].parent, &dialog);
  EXPECT_EQ(handed_[2].mode, 0);
  EXPECT_EQ(handed_[2].modeValue, 7);
  EXPECT_EQ(handed_[2].name, "PATH");
  EXPECT_EQ(handed_[2].value, "/opt/q/bin");
  // Both entries are offered the component's local variables, index for index.
  for (const DialogRequest& request : {handed_[0], handed_[2]}) {
    EXPECT_EQ(request.names, (std::vector<std::string>{"QRP_FAMILIES", "VEXO_HOSTNAME"}));
    EXPECT_EQ(request.values, (std::vector<std::string>{"ip.pipe", "host0"}));
  }

  ClickRow(dialog.List(), 1);
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1174));
  ASSERT_EQ(dialog.List()->topLevelItemCount(), 2);
  // Cancel in the entry dialog changes nothing.
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1173));
  EXPECT_EQ(dialog.List()->topLevelItemCount(), 2);
  EXPECT_EQ(variables_.size(), 2u);
  EXPECT_EQ(variables_.at("QFN_RAS1"), "ERROR");

  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(variables_, (svcframe::VariableMap{{"PATH", "/opt/q/lib"}, {"VEXO_HOSTNAME", "hub1"}}));
}

TEST_F(OverrideLocalTest, WithoutTheEntryDialogAddAndEditChangeNothing) {
  svcframe::COverrideLocalDlg dialog(QStringLiteral("Agent"), variables_, 0, launchers_);
  Open(dialog);
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1173));
  ClickRow(dialog.List(), 0);
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 1175));
  EXPECT_EQ(dialog.List()->topLevelItemCount(), 2);
  EXPECT_EQ(Row(dialog, 0), (QStringList{"PATH", "/opt/q/bin"}));
  std::string log = LogText();
  EXPECT_NE(log.find("Dialog 120 not available yet\n"), std::string::npos) << log;
  qgui_testing::Click(qgui_testing::FindControl(&dialog, 2));
  EXPECT_EQ(variables_.size(), 2u);
}

}  // namespace
