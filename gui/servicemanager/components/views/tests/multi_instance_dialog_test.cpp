// Dialog 183 offscreen over a names file with blank, "#" and indented lines: the sorted
// lists, an upper-case filter, Add and Remove with extended selection (a removed name the
// filter hides stays out of the available list), the horizontal extent, OK's sorted result
// and a screenshot.
#include "svccomponentsview/multi_instance_dialog.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qgui_testing/offscreen.h"
#include "qtest/case_directory.h"
#include "svcviews/extent_list_box.h"

namespace {

using qgui_testing::Click;
using qgui_testing::FindControl;
using svccomponentsview::CMultiInstanceDlg;

class MultiInstanceDialogTest : public qgui_testing::OffscreenTest {};

// A missing control, or one that is not a list, reads as an empty list. An emptiness check alone
// therefore does not prove that the control exists.
QStringList Entries(QWidget* dialog, int number) {
  QStringList texts;
  auto* box = qobject_cast<QListWidget*>(FindControl(dialog, number));
  for (int row = 0; box != nullptr && row < box->count(); ++row) texts << box->item(row)->text();
  return texts;
}

// Replaces the current selection with the given texts. A text that is not in the list is skipped
// without a failure, so callers check the lists afterwards.
void Pick(QWidget* dialog, int number, const QStringList& texts) {
  auto* box = qobject_cast<QListWidget*>(FindControl(dialog, number));
  ASSERT_NE(box, nullptr);
  box->clearSelection();
  for (int row = 0; row < box->count(); ++row)
    if (texts.contains(box->item(row)->text())) box->item(row)->setSelected(true);
}

TEST_F(MultiInstanceDialogTest, PicksFilteredNamesAndReturnsThemSorted) {
  const std::filesystem::path root = qtest::TestCaseRoot();
  std::filesystem::create_directories(root);
  const std::string names = (root / "names.txt").string();
  // One name far wider than the rest, so that the horizontal extent can be measured against it.
  const std::string wide(120, 'W');
  // Binary mode keeps the mix of line endings as written. Of the seven lines, the blank one and
  // the "#" one are dropped, and the blanks and tab around names are trimmed, leaving five names.
  // The temporary stream closes the file at the end of the statement, before the dialog reads it.
  std::ofstream(names, std::ios::binary)
      << "ORA_SALES\r\n\r\n# discovered instances\r\n   ora_hr  \r\n\tORA_ADMIN\nDB2_MAIN\n"
      << wide << "\n";
  CMultiInstanceDlg dialog(names);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Create Multi-instance ..."));
  using svccomponentsview::kAvailableInstances;
  using svccomponentsview::kSelectedInstances;
  // The order is by character code, so the lower-case ora_hr comes after the row of capital Ws.
  EXPECT_EQ(
      Entries(&dialog, kAvailableInstances),
      (QStringList{"DB2_MAIN", "ORA_ADMIN", "ORA_SALES", QString::fromStdString(wide), "ora_hr"}));
  auto* available =
      static_cast<svcviews::CExtentListBox*>(FindControl(&dialog, kAvailableInstances));
  auto* selected = static_cast<svcviews::CExtentListBox*>(FindControl(&dialog, kSelectedInstances));
  EXPECT_EQ(available->selectionMode(), QAbstractItemView::ExtendedSelection);
  // Greater than the bare text width, because the extent also includes room for the frame.
  EXPECT_GT(available->HorizontalExtent(),
            available->fontMetrics().horizontalAdvance(QString::fromStdString(wide)));
  // The selected list is still empty but already has the same extent, so the widest name can be
  // scrolled there as well.
  EXPECT_EQ(selected->HorizontalExtent(), available->HorizontalExtent());

  auto* filter =
      qobject_cast<QLineEdit*>(FindControl(&dialog, svccomponentsview::kInstancesFilter));
  ASSERT_NE(filter, nullptr);
  QTest::keyClicks(filter, "ORA");
  // Case counts in the filter: ora_hr does not match "ORA".
  EXPECT_EQ(Entries(&dialog, kAvailableInstances), (QStringList{"ORA_ADMIN", "ORA_SALES"}));
  Pick(&dialog, kAvailableInstances, {"ORA_ADMIN", "ORA_SALES"});
  Click(FindControl(&dialog, svccomponentsview::kAddInstances));
  // Both matching names have moved over, and the filter still hides the other three.
  EXPECT_TRUE(Entries(&dialog, kAvailableInstances).isEmpty());
  // Lifting the filter brings the remaining names back, so that two more can be picked.
  filter->clear();
  Pick(&dialog, kAvailableInstances, {"DB2_MAIN", "ora_hr"});
  Click(FindControl(&dialog, svccomponentsview::kAddInstances));
  // The second pair is sorted in among the first and not appended: DB2_MAIN goes to the front.
  EXPECT_EQ(Entries(&dialog, kSelectedInstances),
            (QStringList{"DB2_MAIN", "ORA_ADMIN", "ORA_SALES", "ora_hr"}));
  // DB2_MAIN goes back while the filter hides it: it shows again once the filter lets it.
  QTest::keyClicks(filter, "ORA");
  Pick(&dialog, kSelectedInstances, {"DB2_MAIN"});
  Click(FindControl(&dialog, svccomponentsview::kRemoveInstances));
  // Two ORA names are still selected and DB2_MAIN does not match the filter, so nothing is
  // available.
  EXPECT_TRUE(Entries(&dialog, kAvailableInstances).isEmpty());
  EXPECT_EQ(Entries(&dialog, kSelectedInstances),
            (QStringList{"ORA_ADMIN", "ORA_SALES", "ora_hr"}));
  filter->setText("DB");
  // The filter also reacts to text set by code, and the name removed earlier shows up here, so it
  // was not lost.
  EXPECT_EQ(Entries(&dialog, kAvailableInstances), QStringList{"DB2_MAIN"});
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "multi_instance").empty());
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The result holds the names left in the selected list, in that list's order and without
  // DB2_MAIN.
  EXPECT_EQ(dialog.Result(), (std::vector<std::string>{"ORA_ADMIN", "ORA_SALES", "ora_hr"}));
}

TEST_F(MultiInstanceDialogTest, AMissingFileLeavesBothListsEmptyAndCancelReturnsNothing) {
  // A names file that does not exist is no error: the dialog still opens, with nothing to choose
  // from.
  CMultiInstanceDlg dialog((qtest::TestCaseRoot() / "missing.txt").string());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_TRUE(Entries(&dialog, svccomponentsview::kAvailableInstances).isEmpty());
  EXPECT_TRUE(Entries(&dialog, svccomponentsview::kSelectedInstances).isEmpty());
  Click(FindControl(&dialog, 2));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(dialog.Result().empty());
}

}  // namespace
