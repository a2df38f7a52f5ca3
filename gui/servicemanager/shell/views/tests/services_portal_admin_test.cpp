// The portal server's administration from the view offscreen, over the doubles of its
// admin script and password encoder in the install home: the five commands' enabling by
// selection, release, state and busy flag; Cancel in dialog 185; the password typed into
// the dialog reaching the script in its environment only; the console switched on.
#include <QLineEdit>
#include <QPushButton>

#include "../../../servers/portal/tests/admin_script_double.h"
#include "server_commands_fixture.h"
#include "svcframe/password_dialog.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::DialogOf;
using svcshellview_testing::ModalSteps;
namespace fs = std::filesystem;

// The search after the run looks for the first word, Secr3t, as a literal. If this password
// changes, change that literal with it, or the search would pass without looking for anything that
// was typed.
constexpr char kPassword[] = "Secr3t Adm1n";
// The order matters: Enabled() returns its flags in this order, so index 0 is the console's
// enabling command. The vectors of five flags compared with that result rely on the count as well.
const int kAdministration[] = {svcshell::kCmdConsoleEnable, svcshell::kCmdConsoleDisable,
                               svcshell::kCmdPortalAdminPassword, svcshell::kCmdExportKeys,
                               svcshell::kCmdImportKeys};

// Each test writes a portal server of some release, makes a view over it with PortalView, and then
// either reads the enabling through the command table or calls the view's handler directly.
// Handlers called directly skip the enabling check, which is why the password tests can use a
// server that is not started.
class ServicesPortalAdminTest : public svcshellview_testing::ServerCommandsCase {
 protected:
  void SetUp() override {
    ServerCommandsCase::SetUp();
    installHome_.Set(home_.string());
    commands_ = std::make_unique<qgui::CommandTable>(&owner_);
    AddCommands(*commands_);
  }
  // The started state is set only after OnInitialUpdate, on the view that has already been filled.
  // Each call makes a new view on the same command table and rewrites the portal server first, so
  // the release has to be passed in rather than changed afterwards.
  CRZDView& PortalView(const std::string& version, bool started) {
    PortalServer(version);
    ServicesViewSetup setup;
    setup.commands = commands_.get();
    setup.mainWindow = &owner_;
    CRZDView& view = MakeView(setup);
    view.OnInitialUpdate();
    SetStarted(view, "QPS", started);
    return view;
  }
  // The five commands' enabled states, as their enabling handlers leave them.
  std::vector<bool> Enabled() {
    // The actions hold the state of their last update, so the handlers are run again before each
    // reading. Without this, a change of selection or of the busy flag would not show.
    commands_->UpdateAll();
    std::vector<bool> enabled;
    for (int number : kAdministration) enabled.push_back(commands_->Action(number)->isEnabled());
    return enabled;
  }

  svcshellview_testing::ScopedVariable installHome_{"QUENDAL_HOME"};
  // Declared before the command table that is built with its address. Members are destroyed in
  // reverse order, so the table goes first and never outlives this widget.
  QWidget owner_;
  std::unique_ptr<qgui::CommandTable> commands_;
};

TEST_F(ServicesPortalAdminTest, TheCommandsNeedTheStartedPortalServerOfRelease620Selected) {
  const std::vector<bool> on(5, true), off(5, false);
  {
    // Started and selected like the case that passes below, so the release is the one thing that
    // can turn the commands off.
    SCOPED_TRACE("06.10.05.00: off");
    CRZDView& view = PortalView("06.10.05.00", true);
    SelectOnly(view, "Portal Server");
    EXPECT_EQ(Enabled(), off);
  }
  CRZDView& view = PortalView("06.20.01.00", false);
  SelectOnly(view, "Portal Server");
  EXPECT_EQ(Enabled(), off) << "stopped";
  SetStarted(view, "QPS", true);
  EXPECT_EQ(Enabled(), on) << "06.20.01.00, started, selected";
  // The release is rewritten under the open view and read again by the refresh. The row is then
  // selected again, but the started state is not set again: the commands are expected to be on
  // with what the refresh leaves.
  PortalServer("06.20.01.01");
  view.OnRefresh();
  SelectOnly(view, "Portal Server");
  EXPECT_EQ(Enabled(), on) << "a later release";
  // The flag is set by hand, with no request running, and cleared again before the next check so
  // that the missing selection alone explains that result.
  view.Busy() = true;
  EXPECT_EQ(Enabled(), off) << "busy";
  view.Busy() = false;
  view.SetStateOfAllRows(false);
  EXPECT_EQ(Enabled(), off) << "not selected";
}

TEST_F(ServicesPortalAdminTest, CancelInThePasswordDialogRunsNothing) {
  svcportal_testing::AdminScriptDouble script(home_);
  // The script and encoder doubles are in place although neither should run. Their missing records
  // then show that Cancel stopped the command, not that there was nothing to run.
  script.AddEncoder();
  CRZDView& view = PortalView("06.20.01.00", false);
  // The answer has to be ready before the handler is called, because the dialog is modal and the
  // handler does not return until it closes.
  ModalSteps steps(
      {DialogOf<svcframe::CPasswordDlg>("", [](QDialog* dialog) { dialog->reject(); })});
  view.OnPortavaExtPassword();
  EXPECT_EQ(steps.Done(), 1u);
  EXPECT_FALSE(fs::exists(home_ / "record/args"));
  EXPECT_FALSE(fs::exists(home_ / "record/encoder"));
  const std::string log = LogLines();
  // The two lines are matched as one text, so anything logged between entering and leaving would
  // fail the check.
  EXPECT_NE(log.find("Entering CRZDView::OnPortavaExtPassword\nLeaving "
                     "CRZDView::OnPortavaExtPassword\n"),
            std::string::npos)
      << log;
}

TEST_F(ServicesPortalAdminTest, ThePasswordTypedReachesTheScriptInItsEnvironmentOnly) {
  svcportal_testing::AdminScriptDouble script(home_);
  script.AddEncoder();
  CRZDView& view = PortalView("06.20.01.00", false);
  ModalSteps steps({DialogOf<svcframe::CPasswordDlg>("", [](svcframe::CPasswordDlg* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "PORTAVA/e Administration Password");
    auto* field = qgui_testing::FindControlAs<QLineEdit>(dialog, svcframe::kPasswordField);
    // NoEcho draws nothing for typed characters, not even dots, so the field does not give away
    // the length either.
    EXPECT_EQ(field->echoMode(), QLineEdit::NoEcho);
    qgui_testing::Retype(dialog, svcframe::kPasswordField, kPassword);
    EXPECT_FALSE(qgui_testing::Screenshot(dialog, "portal_administration_password").empty());
    qgui_testing::Click(qgui_testing::FindControlAs<QPushButton>(dialog, 1));
  })});
  view.OnPortavaExtPassword();
  EXPECT_EQ(steps.Done(), 1u);
  EXPECT_EQ(script.TakePassword(), kPassword);
  EXPECT_EQ(script.Lines("args").back(), "porvadmin");
  EXPECT_EQ(script.Lines("encoder").back(), "com.helmora.SOAP.loginPassword");
  // Only the order is checked here. Other log lines may stand between these, unlike in the Cancel
  // test.
  svcshellview_testing::ExpectInOrder(
      LogLines(),
      {"Entering CRZDView::OnPortavaExtPassword\n", "Password entered.\n",
       "Execution script Maskwright succeed.\n", "Leaving CRZDView::OnPortavaExtPassword\n"});
  // No file the run wrote (log, registry database, records, capture) and no row holds it.
  int searched = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    if (!entry.is_regular_file()) continue;
    // Counted so that the search cannot pass on an empty or misplaced tree: more than three files
    // must really have been read.
    ++searched;
    EXPECT_EQ(Read(entry.path()).find("Secr3t"), std::string::npos) << entry.path();
  }
  EXPECT_GT(searched, 3);
  for (int row = 0; row < view.ItemCount(); ++row)
    for (int column = 0; column < view.columnCount(); ++column)
      EXPECT_FALSE(view.ItemText(row, column).contains("Secr3t"));
}

TEST_F(ServicesPortalAdminTest, TheConsoleIsSwitchedOnThroughItsCommand) {
  svcportal_testing::AdminScriptDouble script(home_);
  CRZDView& view = PortalView("06.20.01.00", true);
  SelectOnly(view, "Portal Server");
  // A disabled action ignores trigger(), so the test stops here rather than fail later on a script
  // that never ran. The call also brings the action's state up to date.
  ASSERT_TRUE(Enabled()[0]);
  commands_->Action(svcshell::kCmdConsoleEnable)->trigger();
  // The whole argument list is compared once, for switching on. Switching off is checked by its
  // last argument only, false in place of true.
  EXPECT_EQ(
      script.Lines("args"),
      (std::vector<std::string>{"-conntype", "SOAP", "-f",
                                home_.string() + "/CINDRAXJ/scripts/enableConsolux.jacl", "true"}));
  commands_->Action(svcshell::kCmdConsoleDisable)->trigger();
  EXPECT_EQ(script.Lines("args").back(), "false");
  svcshellview_testing::ExpectInOrder(
      LogLines(),
      {"Entering CRZDView::OnConsoluxEnable\n", "Entering CSingleSignOn::ExecuteProcess\n",
       "Leaving CRZDView::OnConsoluxEnable\n", "Entering CRZDView::OnConsoluxDisable\n",
       "Leaving CRZDView::OnConsoluxDisable\n"});
}

}  // namespace
