// Dialogs 107, 125, 105, 179 and 129 offscreen on a test component and a test registry:
// opened, clicked through and read back, with a screenshot of each; dialog 105's OK
// leaves an ENV file that the trace read gives back with the new filter first.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "../../tests/dialog_models_fixture.h"
#include "qgui/strings.h"
#include "qgui_testing/offscreen.h"
#include "qreg/registry.h"
#include "svccomponentsview/set_network_dialog.h"
#include "svccomponentsview/startup_dialogs.h"
#include "svccomponentsview/trace_dialogs.h"

namespace {

using qgui_testing::Click;
using qgui_testing::FindControl;

// Opens the program strings before a test builds its dialog, since titles and messages are
// compared word for word. A fatal failure in SetUp makes the framework skip the test body.
class ComponentDialogsTest : public qgui_testing::OffscreenTest {
 protected:
  void SetUp() override {
    OffscreenTest::SetUp();
    ASSERT_TRUE(qgui::OpenProgramStrings(SVCPANEL_STRINGS)) << SVCPANEL_STRINGS;
    files_.SetUp();
  }

  // Gives null both for a missing control and for one of another type. It records a failure but
  // cannot stop the test, because ASSERT macros do not work in a function that returns a value.
  template <typename T>
  static T* Find(QWidget* dialog, int number) {
    auto* widget = qobject_cast<T*>(FindControl(dialog, number));
    EXPECT_NE(widget, nullptr) << "control " << number;
    return widget;
  }

  // Waits until the window is really on screen, so that clicks and visibility checks have
  // something to act on. A failed wait ends this helper, not the test that called it.
  static void Open(QDialog& dialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }

  // The models' fixture, for its tree, registry and component.
  class Files : public svccomponents_testing::DialogModelCase {
   public:
    using DialogModelCase::Component;
    using DialogModelCase::EnvPath;
    using DialogModelCase::FileText;
    using DialogModelCase::LogText;
    using DialogModelCase::SetUp;
    // The test base class leaves TestBody pure virtual. An empty body lets the fixture be created
    // as a plain member, and the framework does not run it as a test.
    void TestBody() override {}
  } files_;
};

TEST_F(ComponentDialogsTest, StartupDialogSwitchesAccountsAndGivesItsResults) {
  // Start type 3 is the second radio button, Manual, as the buttons stand for 2, 3 and 4.
  // LocalSystem selects the system account.
  svccomponents::CStartupModel model(3, true, true, "Test Agent", "LocalSystem");
  svccomponentsview::CStartupDialog dialog(model);
  Open(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Service Startup Test Agent"));
  EXPECT_TRUE(Find<QRadioButton>(&dialog, 1013)->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(&dialog, 1190)->isChecked());
  EXPECT_FALSE(Find<QLineEdit>(&dialog, 1193)->isEnabled());
  EXPECT_TRUE(Find<QCheckBox>(&dialog, 1181)->isChecked());
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "startup_system").empty());
  // The click runs the model's account rules and a full Show: the old account name stays in the
  // field, the password is empty, and the desktop box is both cleared and disabled.
  Click(Find<QRadioButton>(&dialog, 1191));
  EXPECT_EQ(Find<QLineEdit>(&dialog, 1192)->text(), QStringLiteral("LocalSystem"));
  EXPECT_EQ(Find<QLineEdit>(&dialog, 1193)->text(), QString());
  EXPECT_FALSE(Find<QCheckBox>(&dialog, 1181)->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(&dialog, 1181)->isEnabled());
  QLineEdit* account = Find<QLineEdit>(&dialog, 1192);
  // Clearing by code emits no textEdited, so the model still holds LocalSystem here. The typing
  // that follows replaces it.
  account->clear();
  qgui_testing::Type(account, QStringLiteral("svcuser"));
  qgui_testing::Type(Find<QLineEdit>(&dialog, 1193), QStringLiteral("pw1"));
  Click(Find<QRadioButton>(&dialog, 1010));
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "startup_account").empty());
  // Control 1 is OK and control 2 is Cancel in these dialogs.
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The click on 1010, the first button, stored its group id: 2 + 0.
  EXPECT_EQ(dialog.Result().startType, 2);
  EXPECT_EQ(dialog.Result().account, "svcuser");
  EXPECT_EQ(dialog.Result().password, std::optional<std::string>("pw1"));
  EXPECT_FALSE(dialog.Result().interact);
  // The typed password must not turn up in the log.
  EXPECT_EQ(files_.LogText().find("pw1"), std::string::npos);

  // A named account with the flag off: the controls hidden, the placeholder kept.
  svccomponents::CStartupModel hidden(0, false, false, "B", "op");
  svccomponentsview::CStartupDialog plain(hidden);
  Open(plain);
  // Hiding the group hides its children too, yet the account still comes through in the result
  // below.
  EXPECT_FALSE(FindControl(&plain, 1195)->isVisible());
  Click(FindControl(&plain, 1));
  // Start type 0 matches none of the buttons, so none is checked and the result reports -1.
  EXPECT_EQ(plain.Result().startType, -1);
  EXPECT_EQ(plain.Result().account, "op");
  // An untouched password is reported as no value, which a caller can tell apart from an empty
  // one.
  EXPECT_EQ(plain.Result().password, std::nullopt);
}

TEST_F(ComponentDialogsTest, StartupParmsDialogTrimsItsField) {
  svccomponents::CStartupParmsModel model("Test Agent", "-old");
  svccomponentsview::CStartupParmsDlg dialog(model);
  Open(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Test Agent : Startup Parms"));
  QLineEdit* field = Find<QLineEdit>(&dialog, 1184);
  EXPECT_EQ(field->text(), QStringLiteral("-old"));
  field->clear();
  // Three blanks in front and two behind are dropped, while the one inside "-x 1" must survive.
  qgui_testing::Type(field, QStringLiteral("   -x 1  "));
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "startup_parms").empty());
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(model.parameters, "-x 1");
  // The trimmed text is also written back to the field, which can still be read after the dialog
  // has closed.
  EXPECT_EQ(field->text(), QStringLiteral("-x 1"));
}

TEST_F(ComponentDialogsTest, TraceDialogWritesANewFilterKeepingTheOldAsAnAlternative) {
  // The first line holds the filter in use, with the log name after "^>". The starred line is an
  // alternative with its description in front, so the filter list gets two rows. OTHER is a
  // setting the dialog does not show.
  auto component = files_.Component(
      "QFN_RAS1=ERROR ^> C:\\logs\\x.log\r\n*Full trace QFN_RAS1=ERROR (UNIT:ABC ALL)\r\n"
      "QRP_DEBUG=Y\r\nOTHER=1\r\n");
  svccomponents::CLogTraceParmsModel model(*component);
  // The model has to be read and opened before the dialog is built, because the dialog's
  // constructor already copies the model into its widgets.
  ASSERT_TRUE(model.ReadTraceParms());
  model.Open();
  svccomponentsview::CLogTraceParmsDlg dialog(model);
  Open(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Test Agent : Trace Parameters"));
  auto* filters = Find<QComboBox>(&dialog, 1024);
  auto* logs = Find<QComboBox>(&dialog, 1025);
  auto* debug = Find<QComboBox>(&dialog, 1023);
  EXPECT_EQ(filters->count(), 2);
  EXPECT_EQ(filters->currentText(), QStringLiteral("ERROR"));
  // The file holds a bare Y, while the list shows the entry with its explanation.
  EXPECT_EQ(debug->currentText(), QStringLiteral("Y ( Yes)"));
  EXPECT_EQ(logs->currentText(), QStringLiteral("C:\\logs\\x.log"));
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "trace").empty());
  // A log name with a blank is refused, the dialog stays.
  logs->setEditText(QStringLiteral("C:\\my logs\\x.log"));
  QString shown;
  // The answer is arranged before the click because the message box opens, and has to be closed,
  // while the click is still being handled.
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &shown);
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(shown,
            QStringLiteral("QMXCF5102E Invalid Log File Name, embedded blanks not allowed!"));
  EXPECT_TRUE(dialog.isVisible());
  logs->setEditText(QStringLiteral("C:\\logs\\x.log"));
  // Setting the edit text emits editTextChanged, so the dialog handles it like typing. The text
  // matches no listed filter, hence the empty description that follows.
  filters->setEditText(QStringLiteral("ERROR (UNIT:NEW ALL)"));
  EXPECT_EQ(Find<QLineEdit>(&dialog, 1187)->text(), QString());
  EXPECT_TRUE(debug->isEnabled());
  Click(FindControl(&dialog, 1));
  EXPECT_FALSE(dialog.isVisible());

  // Reads the settings back through the component rather than the dialog's model, which proves
  // that they were written out.
  svccomponents::TraceChoices choices;
  std::string logFile, defaultLog;
  int position = 0;
  ASSERT_TRUE(component->GetTraceParms(&logFile, &choices, &defaultLog, &position));
  // Fatal, because the lines below index the first filter and start a search at the second.
  ASSERT_GE(choices.filters.size(), 2u);
  EXPECT_EQ(choices.filters[0], "ERROR (UNIT:NEW ALL)");
  // The search skips the first entry, so ERROR must have been kept as an alternative behind the
  // new filter.
  EXPECT_NE(std::find(choices.filters.begin() + 1, choices.filters.end(), "ERROR"),
            choices.filters.end());
  EXPECT_EQ(logFile, "C:\\logs\\x.log");
  EXPECT_EQ(choices.debug, "Y");
}

TEST_F(ComponentDialogsTest, TraceDialogWithoutAFilterEnablesDebugForStandardErrorOnly) {
  // With no filter in use, the list starts with "-none-" and the starred alternative is row 1.
  auto component = files_.Component("*Full trace QFN_RAS1=ERROR (UNIT:ABC ALL)\r\n");
  svccomponents::CLogTraceParmsModel model(*component);
  ASSERT_TRUE(model.ReadTraceParms());
  model.Open();
  svccomponentsview::CLogTraceParmsDlg dialog(model);
  Open(dialog);
  auto* filters = Find<QComboBox>(&dialog, 1024);
  auto* logs = Find<QComboBox>(&dialog, 1025);
  auto* debug = Find<QComboBox>(&dialog, 1023);
  EXPECT_EQ(filters->currentText(), QStringLiteral("-none-"));
  // Without a filter the debug list is disabled; choosing standard error as the log further down
  // enables it.
  EXPECT_FALSE(debug->isEnabled());
  int standardError = logs->findText(
      QStringLiteral("Use standard error (for direct execution only, not services)"));
  // findText returns -1 when no row matches, which must not be passed on as a selection.
  ASSERT_GE(standardError, 0);
  logs->setCurrentIndex(standardError);
  // setCurrentIndex does not emit activated, so the test emits it to stand in for a user's pick.
  // The dialog acts on that signal when a row is chosen.
  emit logs->activated(standardError);
  EXPECT_TRUE(debug->isEnabled());
  filters->setCurrentIndex(1);
  emit filters->activated(1);
  EXPECT_EQ(Find<QLineEdit>(&dialog, 1187)->text(), QStringLiteral("Full trace"));
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "trace_none").empty());
  Click(FindControl(&dialog, 2));
  // Cancel must leave the file exactly as it was, even though the choices above have already
  // changed the model.
  EXPECT_EQ(files_.FileText(files_.EnvPath()), "*Full trace QFN_RAS1=ERROR (UNIT:ABC ALL)\r\n");
}

TEST_F(ComponentDialogsTest, RollingTraceDialogTakesDigitsOnlyAndWritesItsFields) {
  // LIMIT, COUNT and MAXFILES feed the three number fields: 9 goes to 1465, 3 to 1469 and 20 to
  // 1472.
  auto component = files_.Component(
      "QFN_RAS1=ERROR\r\nQRP_DEBUG=M\r\n"
      "QFN_RAS1_LOG=/l/h_xa_$(sysutcstart)-.log INVENTORY=/l/h_xa.inv LIMIT=9 COUNT=3 "
      "MAXFILES=20 PRESERVE=1\r\n");
  svccomponents::CRollingTraceParmsModel model(*component);
  ASSERT_TRUE(model.ReadTraceParms());
  model.Open();
  svccomponentsview::CRollingTraceParmsDlg dialog(model);
  Open(dialog);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Test Agent : Trace Parameters"));
  // The log file list belongs to the other trace dialog and must not appear in this one.
  EXPECT_EQ(FindControl(&dialog, 1025), nullptr);
  QLineEdit* size = Find<QLineEdit>(&dialog, 1465);
  EXPECT_EQ(size->text(), QStringLiteral("9"));
  EXPECT_EQ(Find<QLineEdit>(&dialog, 1469)->text(), QStringLiteral("3"));
  EXPECT_EQ(Find<QLineEdit>(&dialog, 1472)->text(), QStringLiteral("20"));
  size->clear();
  // The validator refuses "x" and "-" one key at a time, so the digits around them join to 12.
  qgui_testing::Type(size, QStringLiteral("1x2-"));
  EXPECT_EQ(size->text(), QStringLiteral("12"));
  EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "rolling_trace").empty());
  Click(FindControl(&dialog, 1));
  svccomponents::RollingLogSetting setting;
  svccomponents::TraceChoices choices;
  ASSERT_TRUE(component->GetRollingTraceParms(&setting, &choices));
  EXPECT_EQ(setting.limit, "12");
  // The two fields that were not touched make the round trip from the model through the widgets
  // and back unchanged.
  EXPECT_EQ(setting.count, "3");
  EXPECT_EQ(setting.maxFiles, "20");
  EXPECT_EQ(choices.debug, "M");
}

TEST_F(ComponentDialogsTest, NetworkDialogStoresRemovesAndOffersTheReboot) {
  svcbase::DialogLaunchers launchers;
  int reboots = 0;
  // Stands in for the reboot question: it counts the calls and answers OK, so the test can tell
  // when a reboot was offered.
  launchers.Set(svcbase::DialogLaunchers::kRebootDialog, [&](svcbase::DialogRequest& request) {
    EXPECT_TRUE(request.lines.empty());
    ++reboots;
    return svcbase::DialogAnswer::kOk;
  });
  {
    // Each block has its own model and dialog, so the next one starts from the stored value and
    // not from what an earlier dialog still held.
    svccomponents::CSetNetworkModel model(false);
    svccomponentsview::CSetNetworkDlg dialog(model, launchers, false);
    Open(dialog);
    // Control 1000 removes the stored value and is disabled while there is none.
    EXPECT_FALSE(FindControl(&dialog, 1000)->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1201)->maxLength(), 255);
    QString shown;
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &shown);
    // OK with an empty field shows a message and keeps the dialog open.
    Click(FindControl(&dialog, 1));
    EXPECT_EQ(shown, QStringLiteral("Please enter the network interface(s)."));
    EXPECT_TRUE(dialog.isVisible());
    qgui_testing::Type(Find<QLineEdit>(&dialog, 1201), QStringLiteral("10.9.0.2"));
    EXPECT_FALSE(qgui_testing::Screenshot(&dialog, "network").empty());
    Click(FindControl(&dialog, 1));
    EXPECT_FALSE(dialog.isVisible());
  }
  EXPECT_EQ(svccomponents::GetQTRBINTERFACELISTEnvString(), "10.9.0.2");
  EXPECT_EQ(reboots, 1);
  {
    svccomponents::CSetNetworkModel model(false);
    svccomponentsview::CSetNetworkDlg dialog(model, launchers, false);
    Open(dialog);
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1201)->text(), QStringLiteral("10.9.0.2"));
    ASSERT_TRUE(FindControl(&dialog, 1000)->isEnabled());
    Click(FindControl(&dialog, 1000));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(svccomponents::GetQTRBINTERFACELISTEnvString(), "");
  // Storing and removing each offer one reboot, which makes two so far.
  EXPECT_EQ(reboots, 2);
  // A removal that fails (the value went meanwhile) shows the system's text, offers no
  // reboot and closes.
  {
    // The value is stored with a leading "#", which the dialog leaves out when it shows the
    // address.
    ASSERT_TRUE(svccomponents::SetQTRBINTERFACELISTEnvString("#10.9.0.3"));
    svccomponents::CSetNetworkModel model(false);
    svccomponentsview::CSetNetworkDlg dialog(model, launchers, false);
    Open(dialog);
    EXPECT_EQ(Find<QLineEdit>(&dialog, 1201)->text(), QStringLiteral("10.9.0.3"));
    // Removes the value after the dialog has opened. Its button is still enabled, so the click
    // below runs into a removal that fails.
    ASSERT_TRUE(svccomponents::RemoveQTRBINTERFACELISTEnvString().removed);
    QString shown;
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &shown);
    Click(FindControl(&dialog, 1000));
    EXPECT_EQ(shown, QStringLiteral("No such file or directory"));
    EXPECT_FALSE(dialog.isVisible());
  }
  EXPECT_EQ(reboots, 2);
}

}  // namespace
