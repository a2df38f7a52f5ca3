// Dialogs 139, 153 and 126 offscreen over install trees of the monitoring server, the
// portal server and the desktop client (../../tests/support_tree.h): the location and
// data choices, the rows shown, OK's answers and the lists it leaves; a screenshot of each.
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QRadioButton>

#include "../../../../frame/tests/dialog_case.h"
#include "../../tests/support_tree.h"
#include "qgui/report_list.h"
#include "qgui/strings.h"
#include "svcsupportview/select_support_dialog.h"
#include "svcsupportview/support_location_dialog.h"

namespace {

using qgui_testing::Click;
using qgui_testing::FindControl;
using svcsupport::SupportFileLists;

// Gives each case a fresh install tree and helpers that find controls by number. In these dialogs
// control 1 is OK and control 2 is Cancel.
class SupportDialogsTest : public svcframe_testing::DialogCase {
 protected:
  void SetUp() override {
    DialogCase::SetUp();
    UErrorCode error = U_ZERO_ERROR;
    // The fix pack row's title contains a date, expected as "Mar 10, 2024"; a fixed locale keeps
    // that text independent of the machine's settings.
    icu::Locale::setDefault(icu::Locale("en_US"), error);
    tree_ = svcsupport_testing::MakeSupportTree(root_);
  }

  template <typename T>
  static T* Control(QWidget* dialog, int number) {
    // The cast gives null both for a missing control and for one of another class, so the check
    // covers the two cases.
    T* control = qobject_cast<T*>(FindControl(dialog, number));
    EXPECT_NE(control, nullptr) << number;
    return control;
  }

  // Clicks OK while a message box is expected; its text.
  static QString OkWithMessage(QDialog& dialog) {
    QString text;
    // Must be set up before the click: the message box is modal, so Click does not return until
    // the box has been answered. By then text has been filled.
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
    Click(FindControl(&dialog, 1));
    return text;
  }

  static int SelectedRows(qgui::ReportList* list) {
    int selected = 0;
    for (int row = 0; row < list->ItemCount(); ++row)
      selected += list->topLevelItem(row)->isSelected();
    return selected;
  }

  svcsupport_testing::SupportTree tree_;
};

TEST_F(SupportDialogsTest, LocationDialogRadiosClearEachOther) {
  svcsupportview::CSupportLocationDlg dialog(true, QStringLiteral("Add application support"));
  Open(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add application support"));
  auto* here = Control<QRadioButton>(&dialog, 1275);
  auto* away = Control<QRadioButton>(&dialog, 1276);
  EXPECT_TRUE(here->isChecked() && here->isEnabled());
  EXPECT_FALSE(away->isChecked());
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "support_location").empty());
  // Each click is checked on the other button, and the last one leaves "On a different computer"
  // chosen for OK.
  Click(away);
  EXPECT_FALSE(here->isChecked());
  Click(here);
  EXPECT_FALSE(away->isChecked());
  Click(away);
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.OnThisComputer());

  // This computer not allowed: the other one, and no way back.
  svcsupportview::CSupportLocationDlg remote(false, QString());
  // The empty caption passed above selects the built-in title.
  Open(remote);
  EXPECT_EQ(remote.windowTitle(), QStringLiteral("Add application support to the Halvex"));
  EXPECT_FALSE(Control<QRadioButton>(&remote, 1275)->isEnabled());
  EXPECT_FALSE(Control<QRadioButton>(&remote, 1275)->isChecked());
  EXPECT_TRUE(Control<QRadioButton>(&remote, 1276)->isChecked());
  // A click on the disabled button must not take the check from the other one.
  Click(FindControl(&remote, 1275));
  EXPECT_TRUE(Control<QRadioButton>(&remote, 1276)->isChecked());
}

TEST_F(SupportDialogsTest, DataDialogRefusesOkWithNoBoxChecked) {
  svcsupportview::CSupportDataDlg dialog(true, false, false, QStringLiteral("Add support"));
  Open(dialog);
  auto* monitoring = Control<QCheckBox>(&dialog, 1277);
  auto* portal = Control<QCheckBox>(&dialog, 1278);
  EXPECT_TRUE(monitoring->isChecked() && monitoring->isEnabled());
  EXPECT_TRUE(portal->isChecked() && portal->isEnabled());
  EXPECT_TRUE(Control<QRadioButton>(&dialog, 1275)->isChecked());
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "support_data").empty());
  // With both boxes cleared the exchange saves false and false, so the check returns a message and
  // OK is refused.
  Click(monitoring);
  Click(portal);
  EXPECT_EQ(OkWithMessage(dialog),
            QStringLiteral("At least one application support item must be selected."));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  Click(portal);
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // True differs from the member's initial value, which proves that the data dialog saves the
  // location as well.
  EXPECT_TRUE(dialog.OnThisComputer());
  EXPECT_FALSE(dialog.MonitoringDefinitions());
  EXPECT_TRUE(dialog.PortalDefinitions());

  // A kind that is not available opens cleared and disabled.
  svcsupportview::CSupportDataDlg partial(false, false, true, QString());
  Open(partial);
  EXPECT_TRUE(Control<QCheckBox>(&partial, 1277)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(&partial, 1278)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(&partial, 1278)->isEnabled());
  // The location was not allowed on this computer, so the other button starts checked even in the
  // data dialog.
  EXPECT_TRUE(Control<QRadioButton>(&partial, 1276)->isChecked());
  Click(FindControl(&partial, 1));
  EXPECT_EQ(partial.result(), QDialog::Accepted);
  EXPECT_FALSE(partial.OnThisComputer());
  EXPECT_TRUE(partial.MonitoringDefinitions());
  EXPECT_FALSE(partial.PortalDefinitions());
}

TEST_F(SupportDialogsTest, SelectDialogShowsTheRowsOfTheInstallTrees) {
  // The three lists name eleven files but nine rows are expected: the portal server's "qzj.sql" is
  // refused for its level, and the client's "qxh.sql" repeats a title and file already shown.
  svcsupportview::CSelectSupportDlg dialog(true, tree_.files, tree_.directories,
                                           svcsupport::kBothData, QString(), false);
  Open(dialog);
  EXPECT_EQ(dialog.windowTitle(),
            QStringLiteral("Select the application support to add to the Halvex"));
  qgui::ReportList* list = dialog.List();
  ASSERT_EQ(list, FindControl(&dialog, 1188));
  const std::pair<const char*, int> columns[] = {
      {"Component", 250}, {"Application support file", 100}, {"Version", 50}, {"Directory", 200}};
  ASSERT_EQ(list->columnCount(), 4);
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(list->headerItem()->text(column), QString(columns[column].first));
    // The last column also has to keep its 200, which holds only while the header does not stretch
    // it.
    EXPECT_EQ(list->columnWidth(column), columns[column].second);
  }
  const auto expected = svcsupport_testing::ExpectedRows();
  ASSERT_EQ(list->ItemCount(), static_cast<int>(expected.size()));
  for (int row = 0; row < list->ItemCount(); ++row) {
    SCOPED_TRACE(row);
    const auto& want = expected[static_cast<size_t>(row)];
    EXPECT_EQ(list->ItemText(row, 0), QString(want.title));
    EXPECT_EQ(list->ItemText(row, 1), QString(want.file));
    EXPECT_EQ(list->ItemText(row, 2), QString(want.version));
    EXPECT_EQ(list->ItemText(row, 3),
              QString::fromStdString(svcsupport_testing::SeedDirectory(tree_, want.list)));
    // The hidden text is not in a column; it is stored as the row's item data.
    EXPECT_EQ(list->ItemData(row).toString(), QString(want.hidden));
  }
  EXPECT_EQ(SelectedRows(list), 0);
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "select_support").empty());

  // Cancel leaves the lists and frees the rows' hidden texts.
  const SupportFileLists given = tree_.files;
  // The copy above is taken after opening, so the comparison below covers what Cancel does to the
  // lists.
  Click(FindControl(&dialog, 2));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(tree_.files, given);
  // An invalid value is expected, not an empty text, because done stores a default QVariant. The
  // rows themselves stay in the list.
  for (int row = 0; row < list->ItemCount(); ++row) EXPECT_FALSE(list->ItemData(row).isValid());
}

// Covers the refusal first and then a successful OK on the same dialog, so a refused OK must leave
// both the rows and the caller's lists usable.
TEST_F(SupportDialogsTest, OkWithNoneSelectedStaysOpenAndSelectAllKeepsTheChosenFiles) {
  const SupportFileLists given = tree_.files;
  svcsupportview::CSelectSupportDlg dialog(
      true, tree_.files, tree_.directories, svcsupport::kBothData,
      qgui::LoadString(svcsupport::kAddSupportCaptionString), false);
  Open(dialog);
  // The leading space belongs to the loaded caption string, and the dialog shows it unchanged.
  EXPECT_EQ(dialog.windowTitle(),
            QStringLiteral(" Select the application support to add to the Halvex"));
  EXPECT_EQ(OkWithMessage(dialog), QStringLiteral("Select one or more products."));
  EXPECT_TRUE(dialog.isVisible());
  // A refused OK must not have removed anything from the caller's lists yet.
  EXPECT_EQ(tree_.files, given);

  // Control 1189 is Select All.
  Click(FindControl(&dialog, 1189));
  EXPECT_EQ(SelectedRows(dialog.List()), dialog.List()->ItemCount());
  // The focus in the dialog, whichever window is active after the message box.
  EXPECT_EQ(dialog.focusWidget(), dialog.List());
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Selecting every row still drops files without a row: "qzj.sql" leaves the portal server's list
  // and "qxh.sql" the client's, which ends empty. "QXHdocs.sql" keeps the spelling of the original
  // list although its row shows "qxhdocs.sql".
  const SupportFileLists chosen = {
      {{"qzj.sql", "qxh.sql", "QXHdocs.sql", "qxh_qps.sql"},
       {"qxh.sql", "qxhupd.sql", "qxh_qps.sql", "qfpfix_qps.sql", "qps_qps.sql"},
       {}}};
  EXPECT_EQ(tree_.files, chosen);
  for (int row = 0; row < dialog.List()->ItemCount(); ++row)
    EXPECT_FALSE(dialog.List()->ItemData(row).isValid());
}

TEST_F(SupportDialogsTest, SelectAllOnOpeningAndOneClickedRow) {
  // Monitoring data alone gives three rows for the monitoring server and three for the portal
  // server. The client's "qxh.sql" is still left out, as that does not depend on the level check.
  svcsupportview::CSelectSupportDlg dialog(false, tree_.files, tree_.directories,
                                           svcsupport::kMonitoringData, QString(), true);
  Open(dialog);
  qgui::ReportList* list = dialog.List();
  // Without the level check the portal server's "qzj" has its row.
  ASSERT_EQ(list->ItemCount(), 6);
  EXPECT_EQ(list->ItemText(3, 0), QStringLiteral("DB Apps Portal"));
  // The last constructor argument selected the rows while the dialog opened, without a click on
  // Select All.
  EXPECT_EQ(SelectedRows(list), 6);
  EXPECT_EQ(dialog.focusWidget(), list);
  // A plain click replaces the selection, taking it from six rows to one. Row 2 is the
  // "qxhdocs.sql" row of the monitoring server.
  ClickRow(list, 2);
  EXPECT_EQ(SelectedRows(list), 1);
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The lists of the other two directories are emptied too, since none of their rows was selected.
  EXPECT_EQ(tree_.files, (SupportFileLists{{{"QXHdocs.sql"}, {}, {}}}));
}

TEST_F(SupportDialogsTest, AnEmptyListEndsWithItsMessageAndTheListsAsTheyWere) {
  // Monitoring files only, and portal definitions asked for: no row.
  SupportFileLists files = {{{"qzj.sql"}, {"qxh.sql"}, {}}};
  const SupportFileLists given = files;
  // Select All on opening has no row to act on here, so OK receives an empty selection and must
  // report missing files, not a missing choice.
  svcsupportview::CSelectSupportDlg dialog(true, files, tree_.directories, svcsupport::kPortalData,
                                           QString(), true);
  Open(dialog);
  EXPECT_EQ(dialog.List()->ItemCount(), 0);
  EXPECT_EQ(OkWithMessage(dialog),
            QStringLiteral("There are no Application support files to add to the Halvex."));
  // Accepted does not mean that something was chosen: after this message the lists still hold both
  // names they came with.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(files, given);
}

}  // namespace
