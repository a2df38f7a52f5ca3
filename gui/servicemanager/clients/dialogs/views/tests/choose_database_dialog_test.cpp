// Dialog 167 offscreen: its first button is OK and so MSSQL; its second button, Escape
// and the close box are Cancel and so Quarbase, never a cancellation of the command.
#include "svccltdialogsview/choose_database_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "qgui_testing/offscreen.h"
#include "svccltdialogs/choose_database.h"

namespace {

using svccltdialogs::ChosenProduct;
using svccltdialogs::DatabaseProduct;

// Runs the dialog for real in its own event loop and checks which product each way of ending it
// yields. Run schedules an action, blocks in exec until that action closes the dialog, and passes
// the result through ChosenProduct. The second test shows the dialog without a modal loop to check
// its texts and default button.
class ChooseDatabaseDialogTest : public qgui_testing::OffscreenTest {
 protected:
  // Runs the dialog modally; once it shows, action ends it.
  DatabaseProduct Run(std::function<void(svccltdialogsview::CChooseDatabaseDlg&)> action) {
    svccltdialogsview::CChooseDatabaseDlg dialog;
    // Queued before exec, the call fires once the modal loop is running. Capturing by reference is
    // fine here because exec does not return until the action has ended the dialog.
    QTimer::singleShot(0, &dialog, [&] { action(dialog); });
    int result = dialog.exec();
    // Any result but Accepted becomes kCancel, which ChosenProduct turns into Quarbase.
    return ChosenProduct(result == QDialog::Accepted ? svcbase::DialogAnswer::kOk
                                                     : svcbase::DialogAnswer::kCancel);
  }
};

// The keys go to the dialog and not to a button, so Enter tests the default button and Escape the
// dialog's own rejection.
TEST_F(ChooseDatabaseDialogTest, EachWayOutAndTheProductItStandsFor) {
  struct Case {
    const char* way;
    std::function<void(svccltdialogsview::CChooseDatabaseDlg&)> action;
    DatabaseProduct product;
  };
  const Case cases[] = {
      {"first button", [](auto& d) { qgui_testing::Click(qgui_testing::FindControl(&d, 1)); },
       DatabaseProduct::kMsSql},
      {"Enter", [](auto& d) { QTest::keyClick(&d, Qt::Key_Return); }, DatabaseProduct::kMsSql},
      {"second button", [](auto& d) { qgui_testing::Click(qgui_testing::FindControl(&d, 2)); },
       DatabaseProduct::kQuarbase},
      {"Escape", [](auto& d) { QTest::keyClick(&d, Qt::Key_Escape); }, DatabaseProduct::kQuarbase},
      {"close box", [](auto& d) { d.close(); }, DatabaseProduct::kQuarbase},
  };
  // Each case gets a fresh dialog from Run; the way's name tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(Run(c.action), c.product) << c.way;
}

TEST_F(ChooseDatabaseDialogTest, TextsAndDefaultButton) {
  svccltdialogsview::CChooseDatabaseDlg dialog;
  dialog.show();
  // The object name is the letter c followed by the dialog number.
  EXPECT_EQ(dialog.objectName(), QStringLiteral("c167"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Manage Sarvik Enterprise Monitoring Services"));
  auto* first = qobject_cast<QPushButton*>(qgui_testing::FindControl(&dialog, 1));
  auto* second = qobject_cast<QPushButton*>(qgui_testing::FindControl(&dialog, 2));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->text(), QStringLiteral("MSSQL"));
  EXPECT_TRUE(first->isDefault());
  EXPECT_EQ(second->text(), QStringLiteral("Quarbase"));
  EXPECT_NE(dialog.findChild<QLabel*>()->text().indexOf(QStringLiteral("Portava Datasource")), -1);
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "choose_database").empty());
}

}  // namespace
