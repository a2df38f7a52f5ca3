// The view's server and portal commands offscreen over test install trees: the Halvex
// mode switch answered No and Yes and switched off again, the portal data source's
// programs beside the program (recording doubles) and the database choice, the SOAP
// server hubs over a real monitoring server component with its recycle question, and the
// portal's interface definitions; each command's enabling.
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>

#include "server_commands_fixture.h"
#include "svcagentconnview/agent_server_connection_dialog.h"
#include "svcbase/config_app.h"
#include "svccltdialogsview/choose_database_dialog.h"
#include "svchubsview/soap_hubs_dialog.h"
#include "svcportalsettingsview/portava_interfaces_dialog.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::Box;
using svcshellview_testing::DialogOf;
using svcshellview_testing::ModalStep;
using svcshellview_testing::ModalSteps;
namespace fs = std::filesystem;

// The tests share the base's install trees and differ in which components they write there before
// making a view. The library variable and the process's server mode are the state that this class
// adds, and both can be changed while a view is open.
class ServicesServersTest : public svcshellview_testing::ServerCommandsCase {
 protected:
  void TearDown() override {
    // The mode is set through a free function and belongs to no view, so the mode switch test
    // would pass it on to whatever runs next in the process. It is put back to true whichever test
    // ran.
    svcbase::SetMonitoringServerMode(true);
    ServerCommandsCase::TearDown();
  }
  // The product library directory the SOAP library is looked for in, with or without it.
  void SoapLibrary(bool present) {
    const fs::path directory = root_ / (present ? "lib-soap" : "lib-none");
    fs::create_directories(directory);
    // Write takes a path relative to the root, so the full path is converted first. The file is
    // empty: its presence in the directory is what the two cases differ in.
    if (present) Write(fs::relative(directory / "libqopsrvr.so", root_).string(), "");
    libraries_.Set(directory.string());
  }
  svcshellview_testing::ScopedVariable libraries_{"QUENDAL_LIB_DIR"};
};

TEST_F(ServicesServersTest, HalvexModeAnsweredNoThenYesThenSwitchedOff) {
  Write(fs::relative(program_ / "standalone.cfg", root_).string(), "");
  QWidget owner;
  owner.setWindowTitle("before");
  ServicesViewSetup setup;
  setup.mainWindow = &owner;
  CRZDView& view = MakeView(setup);
  view.OnInitialUpdate();
  // Together with the empty standalone.cfg written above, this puts the starting point in
  // standalone mode. The assertion that follows stops the test if the view sees it otherwise,
  // since every later step is a change from here.
  svcbase::SetMonitoringServerMode(false);
  ASSERT_FALSE(view.NotStandalone());
  EXPECT_EQ(view.StandaloneFilePath(), (program_ / "standalone.cfg").string());
  // A width of 0 hides the hot standby column. The width is checked again after each switch as the
  // visible sign of the mode.
  EXPECT_EQ(view.columnWidth(svcshell::kColumnHotStandby), 0);

  QString question;
  {
    // One box only: No must end the command at its question. The checks below then find the mode,
    // the file, the title and the column as they were.
    ModalSteps steps({Box(QMessageBox::No, &question)});
    view.OnEnableHalvexMode();
    EXPECT_EQ(steps.Done(), 1u);
  }
  EXPECT_TRUE(question.startsWith("After enabling Sarvik Enterprise Monitoring Server (HALVEX)"));
  EXPECT_FALSE(view.NotStandalone());
  EXPECT_TRUE(fs::exists(program_ / "standalone.cfg"));
  EXPECT_EQ(owner.windowTitle(), "before");
  EXPECT_EQ(view.columnWidth(svcshell::kColumnHotStandby), 0);
  EXPECT_FALSE(svcbase::IsMonitoringServerMode());

  QString notice;
  bool defaultsShown = false;
  {
    // The steps are answered in this order: the question, the notice, a further box, then the
    // defaults dialog. Rejecting that last dialog does not undo the switch, as the checks below
    // show.
    ModalSteps steps(
        {Box(QMessageBox::Yes), Box(QMessageBox::Ok, &notice), Box(QMessageBox::Ok),
         DialogOf<svcagentconnview::CAgentConnectionDlg>(
             "defaults_after_mode_switch", [&](svcagentconnview::CAgentConnectionDlg* dialog) {
               defaultsShown = true;
               dialog->reject();
             })});
    view.OnEnableHalvexMode();
    EXPECT_EQ(steps.Done(), 4u);
  }
  EXPECT_TRUE(notice.startsWith("The following dialog box will display the default agent"));
  EXPECT_TRUE(defaultsShown);
  EXPECT_TRUE(view.NotStandalone());
  EXPECT_TRUE(svcbase::IsMonitoringServerMode());
  // The file goes with the switch on and comes back, empty, with the switch off, so its presence
  // follows the standalone mode.
  EXPECT_FALSE(fs::exists(program_ / "standalone.cfg"));
  EXPECT_EQ(view.columnWidth(svcshell::kColumnHotStandby), kHotStandbyWidth);
  EXPECT_EQ(owner.windowTitle(), "Manage Sarvik Enterprise Monitoring Services - HALVEX Mode");
  EXPECT_EQ(view.HeaderToolTip(svcshell::kColumnHotStandby), qgui::LoadString(6319));

  // The same command switches back. No modal answers are prepared here, since this direction is
  // expected to ask nothing.
  view.OnEnableHalvexMode();
  EXPECT_FALSE(view.NotStandalone());
  EXPECT_FALSE(svcbase::IsMonitoringServerMode());
  EXPECT_EQ(Read(program_ / "standalone.cfg"), "");
  EXPECT_TRUE(fs::exists(program_ / "standalone.cfg"));
  EXPECT_EQ(view.columnWidth(svcshell::kColumnHotStandby), 0);
  EXPECT_EQ(owner.windowTitle(), "Manage Sarvik Enterprise Monitoring Services");
}

TEST_F(ServicesServersTest, BuildPortavaDatabaseByRelease) {
  struct Case {
    const char* version;
    bool enabled;
  };
  // V179 and V180 stand on either side of the limit: building the database is off for the first
  // and on from the second. Configuring the interfaces is on for all three.
  for (const Case& c : {Case{"V179", false}, Case{"V180", true}, Case{"V620", true}}) {
    SCOPED_TRACE(c.version);
    PortalServer(c.version);
    CRZDView& view = MakeView();
    view.OnInitialUpdate();
    EXPECT_EQ(view.CanBuildPortavaDatabase(), c.enabled);
    EXPECT_TRUE(view.CanConfigurePortavaInterfaces());
    // Busy turns off both commands even where the release allows them, and is cleared before the
    // next pass makes its own view.
    view.Busy() = true;
    EXPECT_FALSE(view.CanBuildPortavaDatabase());
    EXPECT_FALSE(view.CanConfigurePortavaInterfaces());
    view.Busy() = false;
  }
  // Without its descriptor the portal server is not found, and the view has to be made after the
  // removal to see that.
  fs::remove(home_ / "CINDRAX" / "qpsrzd.ini");
  CRZDView& none = MakeView();
  none.OnInitialUpdate();
  EXPECT_FALSE(none.CanBuildPortavaDatabase()) << "no portal server";
  EXPECT_FALSE(none.CanConfigurePortavaInterfaces());
}

TEST_F(ServicesServersTest, TheDataSourceProgramsBesideTheProgram) {
  PortalServer("V620");
  CRZDView& view = MakeView();
  view.OnInitialUpdate();
  // Returns the program's path as text, which is also the line that a run leaves in the record.
  const std::string quarbase = RecordingProgram(program_ / "QuarbaseDataSource");
  {
    svcshellview_testing::DialogWatch<svccltdialogsview::CChooseDatabaseDlg> watch;
    view.OnBuildPortavaDatabase();
    EXPECT_EQ(watch.shown, 0) << "one program present: no question";
  }
  // The record is never cleared in this test. Each later expectation therefore repeats the earlier
  // runs and adds the new one.
  EXPECT_EQ(Ran(), quarbase + "\n");

  // With a second program beside the first the choice is no longer clear, so the next call has to
  // ask.
  const std::string msSql = RecordingProgram(program_ / "webhubdsn");
  {
    ModalSteps steps(
        {DialogOf<svccltdialogsview::CChooseDatabaseDlg>("choose_database", [](QDialog* dialog) {
          auto* msSql = qgui_testing::FindControlAs<QPushButton>(dialog, 1);
          // A failed ASSERT here leaves only this lambda, so the button is not clicked and the
          // test itself goes on.
          ASSERT_EQ(msSql->text(), "MSSQL");
          qgui_testing::Click(msSql);
        })});
    view.OnBuildPortavaDatabase();
    EXPECT_EQ(steps.Done(), 1u);
  }
  EXPECT_EQ(Ran(), quarbase + "\n" + msSql + "\n");

  // Neither present: the question, and closing it chooses Quarbase, which is not there.
  fs::remove(quarbase);
  fs::remove(msSql);
  {
    ModalSteps steps({DialogOf<svccltdialogsview::CChooseDatabaseDlg>(
        "", [](QDialog* dialog) { dialog->reject(); })});
    view.OnBuildPortavaDatabase();
    EXPECT_EQ(steps.Done(), 1u);
  }
  // The same text as after the second run: the missing program was not started and no further line
  // was added.
  EXPECT_EQ(Ran(), quarbase + "\n" + msSql + "\n");
}

TEST_F(ServicesServersTest, SoapHubsOverTheMonitoringServerAndTheRecycleQuestion) {
  struct Case {
    const char* name;
    bool remote;
    bool started;
    bool asked;
  };
  // The recycle question needs a hub that is both local and started. The remote server is started
  // too, so its case shows that being started is not enough.
  const Case cases[] = {{"a remote server", true, true, false},
                        {"a stopped hub", false, false, false},
                        {"a started hub", false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitoringServer(c.remote);
    std::vector<std::string> busyTexts;
    ServicesViewSetup setup;
    // No worker is made, so the recycle request ends at the hand-off and no service is touched.
    // The busy text set on the way still shows that the request was made.
    setup.makeWorker = [](svccomponents::ServiceThreadView&) { return nullptr; };
    setup.showWarning = [](const QString&) {};
    setup.setBusy = [&](bool busy, const QString& text) {
      // Only the texts of switching busy on are kept, so an empty list means that no request was
      // announced.
      if (busy) busyTexts.push_back(text.toStdString());
    };
    CRZDView& view = MakeView(setup);
    view.OnInitialUpdate();
    SetStarted(view, "QHB", c.started);
    // The same open view is asked twice with the variable changed between, so the library has to
    // be looked for at each call and not once at the start.
    SoapLibrary(false);
    EXPECT_FALSE(view.CanConfigureSoapHubs()) << "no SOAP library";
    SoapLibrary(true);
    EXPECT_TRUE(view.CanConfigureSoapHubs());

    QString question;
    std::string type;
    std::vector<ModalStep> answers = {DialogOf<svchubsview::CSoapHubsDlg>(
        c.asked ? "soap_server_hubs_of_the_view" : "", [&](svchubsview::CSoapHubsDlg* dialog) {
          // Copied out while the dialog is open, because its model cannot be relied on once the
          // command has returned.
          type = dialog->Model().server().type + " " + dialog->Model().server().name;
          qgui_testing::Click(qgui_testing::FindControlAs<QPushButton>(dialog, 1));
        })};
    if (c.asked) answers.push_back(Box(QMessageBox::Yes, &question));
    // Taken before the move, after which the vector's size can no longer be relied on.
    const size_t expected = answers.size();
    ModalSteps steps(std::move(answers));
    view.OnConfigureSoapHubs();
    EXPECT_EQ(steps.Done(), expected);
    EXPECT_EQ(type, std::string(c.remote ? "REMOTE" : "HUB") + " HUB_HOST1");
    if (c.asked) {
      EXPECT_EQ(question,
                "The HALVEX must be recycled for your changes to take effect.\n\nWould you like "
                "the HALVEX recycled now?");
      EXPECT_EQ(busyTexts, std::vector<std::string>{"Recycling Service...."});
      // The recycle works on the selected rows, so the command selects the hub itself. In the
      // cases without the question the selection must stay as it was.
      EXPECT_TRUE(view.IsComponentSelected("QHB"));
    } else {
      EXPECT_TRUE(busyTexts.empty());
      EXPECT_FALSE(view.IsComponentSelected("QHB"));
    }
  }
}

TEST_F(ServicesServersTest, AHubAddedForTheRealServerIsSavedBesideIt) {
  MonitoringServer(false);
  CRZDView& view = MakeView();
  view.OnInitialUpdate();
  // Dialog 159 runs inside 157's Add Hub: its answer is set up before the click.
  ModalSteps steps({DialogOf<svchubsview::CSoapHubsDlg>("", [](svchubsview::CSoapHubsDlg* hubs) {
    // Set by the inner answer. The click on Add Hub returns only when the inner dialog has closed,
    // so checking the flag after it proves that the entry dialog really came up.
    bool entered = false;
    qgui_testing::AnswerModalOfType<svchubsview::CHubSpecDlg>([&entered](
                                                                  svchubsview::CHubSpecDlg* entry) {
      entered = true;
      qgui_testing::FindControlAs<QComboBox>(entry, svchubsview::kProtocolList)->setCurrentIndex(0);
      // The host typed is matched to the existing server HUB_HOST1, which fixes the alias to SOAP
      // and locks its field.
      qgui_testing::Retype(entry, svchubsview::kHostEdit, "host1");
      auto* alias = qgui_testing::FindControlAs<QLineEdit>(entry, svchubsview::kAliasEdit);
      EXPECT_EQ(alias->text(), "SOAP") << "the server HUB_HOST1's own host";
      EXPECT_FALSE(alias->isEnabled());
      qgui_testing::Retype(entry, svchubsview::kPortEdit, "1918");
      EXPECT_FALSE(qgui_testing::Screenshot(entry, "hub_entry_of_the_view").empty());
      qgui_testing::Click(qgui_testing::FindControlAs<QPushButton>(entry, 1));
    });
    qgui_testing::Click(qgui_testing::FindControlAs<QPushButton>(hubs, svchubsview::kAddHub));
    EXPECT_TRUE(entered);
    // Host and port are shown together, so host1 and 1918 give host1[1918]. The search is
    // recursive because the entry may sit below another item.
    EXPECT_FALSE(hubs->Tree()->findItems("host1[1918]", Qt::MatchRecursive).isEmpty());
    qgui_testing::Click(qgui_testing::FindControlAs<QPushButton>(hubs, 1));
  })});
  view.OnConfigureSoapHubs();
  // Only the outer dialog counts as a step here; the inner one is covered by the flag.
  EXPECT_EQ(steps.Done(), 1u);
  const std::string saved = Read(home_ / "MALVO" / "html" / "qopxhubs.xml");
  // The protocol at index 0 gives the IP.PIPE prefix before the host and port. The lines are
  // matched with their CR LF endings, so a change of line ending in the saved file fails here too.
  EXPECT_NE(saved.find("<Malvo_Name>IP.PIPE:host1[1918]</Malvo_Name>\r\n<Service_Name>SOAP"
                       "</Service_Name>\r\n<Alias>SOAP</Alias>\r\n"),
            std::string::npos)
      << saved;
}

TEST_F(ServicesServersTest, ThePortalsInterfaceDefinitions) {
  PortalServer("V620");
  // The environment file is written empty, and the dialog is expected to open over it all the
  // same.
  Descriptor(home_ / "CINDRAX", "qpsenv", "");
  CRZDView& view = MakeView();
  view.OnInitialUpdate();
  ModalSteps steps({DialogOf<svcportalsettingsview::CPortavaInterfacesDlg>(
      "portava_interfaces", [](QDialog* dialog) { dialog->reject(); })});
  view.OnConfigurePortavaInterfaces();
  EXPECT_EQ(steps.Done(), 1u);
}

}  // namespace
