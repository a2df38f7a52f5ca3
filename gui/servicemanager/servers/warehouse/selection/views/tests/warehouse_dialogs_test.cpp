// Dialog 173 and the data-source dialogs 174 to 177 offscreen over unixODBC's ini files of
// the case's own and the agent object on its registry database: the preselected product,
// a pick whose driver is missing, OK opening the product's dialog, the masked password
// edits, the checks of OK through message boxes; a screenshot of each dialog.
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <QLineEdit>
#include <QRadioButton>

#include "../../../../frame/tests/dialog_case.h"
#include "qtest/odbc_ini.h"
#include "svcagents/agent_object.h"
#include "svcwarehouse/warehouse_config.h"
#include "svcwhselectview/warehouse_db_dialog.h"
#include "svcwhselectview/warehouse_db_launcher.h"
#include "svcwhsource/source_kinds.h"
#include "svcwhsourceview/source_dialog.h"

namespace {

using qgui_testing::Click;
using qgui_testing::FindControl;

// Like the peer cases but without a server: the ini files name a single PostgreSQL source, which
// is enough for the driver check of kind 2 to pass and that of kind 1 to fail.
class WarehouseDialogsTest : public svcframe_testing::DialogCase {
 protected:
  void SetUp() override {
    DialogCase::SetUp();
    UErrorCode error = U_ZERO_ERROR;
    // Titles and messages are compared with English texts, so the locale must not come from the
    // machine.
    icu::Locale::setDefault(icu::Locale("en_US"), error);
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    std::string odbc = (root_ / "odbc").string();
    std::filesystem::create_directories(odbc);
    logs_ = (root_ / "logs").string();
    std::filesystem::create_directories(logs_);
    ASSERT_EQ(qtest::WriteOdbcIni(odbc, {{"PgSource", "PostgreSQL", {"Servername = 127.0.0.1"}}}),
              "");
  }
  template <typename T>
  static T* Control(QWidget* dialog, int number) {
    T* control = qobject_cast<T*>(FindControl(dialog, number));
    // EXPECT and not ASSERT, since the ASSERT macros return without a value and cannot stand in a
    // function that returns a pointer.
    EXPECT_NE(control, nullptr) << number;
    return control;
  }
  // Writes the descriptor file an agent object is built from and returns its path; its directory
  // is the one the launcher case puts in its request.
  std::string Descriptor() {
    std::filesystem::path path = root_ / "agents" / "qysrzd.ini";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "[Identity]\nZelProd=qys\nZelTask=Primary\nZelVers=Ver610\n";
    return path.string();
  }
  std::string logs_;
};

TEST_F(WarehouseDialogsTest, TheProductChoicePreselectsQuarbaseAndRefusesAMissingDriver) {
  // With no agent there is no stored type, so button 1451, the one for kind 1, is preselected.
  svcwhselectview::CWarehouseDbDlg dialog(nullptr, nullptr, logs_);
  Open(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Warehouse Proxy Database Selection"));
  EXPECT_TRUE(Control<QRadioButton>(&dialog, 1451)->isChecked());
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "warehouse_db_selection").empty());
  // The driver for this kind is found, so no message box opens and none has to be answered.
  Click(Control<QRadioButton>(&dialog, 1452));
  EXPECT_EQ(dialog.model().kind(), 2);
  EXPECT_TRUE(Control<QRadioButton>(&dialog, 1452)->isChecked());
  EXPECT_FALSE(Control<QRadioButton>(&dialog, 1451)->isChecked());

  QString text;
  // Set up before the click, because the error box opens modally within the click handler and
  // would block the test.
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
  Click(Control<QRadioButton>(&dialog, 1451));
  EXPECT_EQ(text, QStringLiteral("Quarbase ODBC driver not installed on this machine"));
  // The four buttons in the order of kinds 1 to 4. All of them can be off at once only because the
  // dialog turns Qt's automatic exclusion off.
  for (int id : {1451, 1452, 1142, 1143})
    EXPECT_FALSE(Control<QRadioButton>(&dialog, id)->isChecked()) << id;
  // The refused pick leaves the earlier choice of kind 2 in force, though its button is now
  // unchecked too.
  EXPECT_EQ(dialog.model().kind(), 2);
}

TEST_F(WarehouseDialogsTest, OkOpensTheProductsDialogAndItsCancelCancelsTheChoice) {
  svcagents::CAgentObject agent(Descriptor());
  svcwhselectview::CWarehouseDbDlg dialog(&agent, nullptr, logs_);
  Open(dialog);
  Click(Control<QRadioButton>(&dialog, 1452));
  QString caption;
  bool masked = false;
  // The callback runs during the click on OK further down, while the locals it captures by
  // reference are still alive.
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    caption = modal->windowTitle();
    masked = Control<QLineEdit>(modal, 1457)->echoMode() == QLineEdit::Password &&
             Control<QLineEdit>(modal, 1458)->echoMode() == QLineEdit::Password &&
             Control<QLineEdit>(modal, 1405)->echoMode() == QLineEdit::Password;
    // Control 2 is Cancel and control 1 is OK, in the source dialogs as in the product choice.
    Click(FindControl(modal, 2));
  });
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(caption, QStringLiteral("Configure SQL Server Data Source for Warehouse Proxy"));
  EXPECT_TRUE(masked);
  // Cancelling the inner dialog makes RunSourceDialog return false; the model then runs its own
  // Cancel, which sets the agent's flag and drops the configuration, and the outer dialog closes
  // as rejected.
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(agent.m_bWarehouseDialogCancelled);
  EXPECT_EQ(dialog.model().config(), nullptr);
}

TEST_F(WarehouseDialogsTest, TheLauncherOpensTheChoiceForTheComponentOfTheDirectory) {
  svcagents::CAgentObject agent(Descriptor());
  svcbase::DialogLaunchers launchers;
  std::string asked;
  svcwhselectview::SetWarehouseDbLauncher(
      launchers,
      [&](const std::string& directory) {
        // Keeps what the launcher passed in, to show below that the request's name reaches the
        // lookup unchanged.
        asked = directory;
        return &agent;
      },
      logs_);
  QString caption;
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    caption = modal->windowTitle();
    Click(FindControl(modal, 2));
  });
  svcbase::DialogRequest request;
  request.name = (root_ / "agents").string();
  // Run returns only once the dialog has closed, so the callback that cancels it is already
  // waiting.
  EXPECT_EQ(launchers.Run(svcbase::DialogLaunchers::kWarehouseDbDialog, request),
            svcbase::DialogAnswer::kCancel);
  EXPECT_EQ(caption, QStringLiteral("Warehouse Proxy Database Selection"));
  EXPECT_EQ(asked, request.name);
  EXPECT_TRUE(agent.m_bWarehouseDialogCancelled);
}

TEST_F(WarehouseDialogsTest, EachSourceDialogShowsItsControlsAndChecksOk) {
  // One row for each product: the controls listed are those that differ between the dialogs, while
  // the user, password and remaining common controls are checked for every row in the loop.
  struct Case {
    const svcwhsource::SourceKind* kind;
    const char* screenshot;
    std::vector<int> controls;
  } cases[] = {
      {&svcwhsource::kQuarbaseSource, "quarbase_source", {1401, 1403, 1456, 1405}},
      {&svcwhsource::kSqlServerSource, "sqlserver_source", {1453, 1454, 1456, 1405}},
      {&svcwhsource::kOracleSource, "oracle_source", {1460}},
      {&svcwhsource::kOdbcSource, "odbc_source", {1461}},
  };
  // One configuration and one run serve all the dialogs in turn, so both are declared outside the
  // loop and outlive each dialog.
  svcwarehouse::CWarehouseConfig config(logs_);
  svcwhsource::WarehouseConfigRun run(config);
  for (const Case& c : cases) {
    svcwhsourceview::CWarehouseSourceDlg dialog(*c.kind, nullptr, &run);
    Open(dialog);
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.kind->caption);
    for (int id : c.controls) EXPECT_NE(FindControl(&dialog, id), nullptr) << id;
    for (int id : {1459, 1457, 1458, 1455}) EXPECT_NE(FindControl(&dialog, id), nullptr) << id;
    EXPECT_EQ(Control<QLineEdit>(&dialog, 1457)->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(qgui_testing::Screenshot(&dialog, c.screenshot).empty());
    // An empty user id, or for Oracle and other ODBC the data source not registered.
    if (c.kind->adminPasswordId != 0) qgui_testing::Type(FindControl(&dialog, 1405), "Adm1n");
    Control<QLineEdit>(&dialog, 1459)->clear();
    QString text;
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
    Click(FindControl(&dialog, 1));
    // Kinds with a message for an unregistered source are refused for the data source, the others
    // for the empty user ID.
    std::string expected = c.kind->notRegisteredMessage != 0
                               ? "The specified data source could not be found."
                               : "Please provide a user ID.";
    // rfind with position 0 can only match at the start, so this tests for a prefix and allows
    // further text after it.
    EXPECT_EQ(text.toStdString().rfind(expected, 0), 0u) << text.toStdString();
    EXPECT_TRUE(dialog.isVisible()) << c.screenshot;
    // Cancel closes the window but the dialog object lives on until the end of the loop body, so
    // its edits can still be read.
    Click(FindControl(&dialog, 2));
    EXPECT_TRUE(Control<QLineEdit>(&dialog, 1457)->text().isEmpty()) << "wiped on close";
  }
  svcwhsourceview::CWarehouseSourceDlg quarbase(svcwhsource::kQuarbaseSource, nullptr, &run);
  // The limit is set during construction; this dialog is never opened.
  EXPECT_EQ(Control<QLineEdit>(&quarbase, 1403)->maxLength(), 8);
}

}  // namespace
