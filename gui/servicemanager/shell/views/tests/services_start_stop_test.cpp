// Start, Stop and Change Startup offscreen over services of the service stand-in whose
// programs are the probe: the portal server's help server started with it and kept under
// it, the worker's requests, dialog 107's placeholder, typed password and several rows, and
// launcher mode closing the window.
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidgetItem>

#include "commands_fixture.h"
#include "qsvc/service_control.h"
#include "svccomponentsview/startup_dialogs.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::CommandsCase;
using svcshellview_testing::Identity;
namespace fs = std::filesystem;

// The text the dialog puts in the password field in place of a real password. The cases below type
// this very text as well, to show that typing counts and not the value.
constexpr char kPlaceholder[] = "402tarvon516";

using svcshellview_testing::PumpUntil;

bool Running(const std::string& service) {
  // A service whose status cannot be read counts as not running, and so does one still starting or
  // stopping.
  auto status = qsvc::QueryStatus(service);
  return status && status->current_state == qsvc::kRunning;
}

// The portal and help server tests differ in the release and in who starts the services: the
// view's own worker, or StartHere on the component directly. Changing the startup needs no running
// service, only its configuration.
class ServicesStartStopTest : public CommandsCase {
 protected:
  // The portal server of the release and the help server, each with its probe service.
  void PortalAndHelpServer(const std::string& release) {
    // Each descriptor names its service through the section listed under Add, so the names qa_qps
    // and qa_qdy must match those of the services added here.
    PortalRelease(release);
    AddService("qa_qps");
    const std::string help = Directory(&svcbase::InstallDirectories::helpServer, "HELP");
    Descriptor(help, "qdyrzd.ini",
               Identity("QDY", "Primary", "Help Server", "V620") +
                   "[Services]\nAdd=S\n[S]\nName=qa_qdy\n");
    AddService("qa_qdy");
  }
  void PortalRelease(const std::string& release) {
    // Only the descriptor is written, so a test can change the release while the services added
    // earlier stay in place.
    const std::string portal = Directory(&svcbase::InstallDirectories::cindrax, "CINDRAX");
    Descriptor(portal, "qpsrzd.ini",
               Identity("QPS", "Primary", "Portal Server", "V" + release) +
                   "[Services]\nAdd=S\n[S]\nName=qa_qps\n");
  }
  // Starts the row's service here, on the case's own service clock.
  void StartHere(CRZDView& view, const char* code) {
    CServiceConfigObject* component = view.FindComponentInList(code);
    // ASSERT leaves only this helper, not the calling test, which then goes on to its own checks.
    ASSERT_NE(component, nullptr) << code;
    ASSERT_TRUE(component->StartService(true)) << LogText();
    // The start did not go through the view, so the row has to be brought up to date by hand
    // before a command reads it.
    view.UpdateListItem(view.FindItemIndex(code));
  }
  // Every file the case wrote that holds the text.
  std::vector<std::string> FilesHolding(const std::string& text) const {
    // The paths are returned rather than a flag, so that a failed comparison names the files.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      if (entry.is_regular_file() && Read(entry.path()).find(text) != std::string::npos)
        found.push_back(entry.path().string());
    return found;
  }
};

TEST_F(ServicesStartStopTest, ThePortalServerOf620StartsItsHelpServerToo) {
  struct Case {
    const char* release;
    bool helpServerSelected;
  } cases[] = {{"610", false}, {"620", true}};
  PortalAndHelpServer("610");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release);
    PortalRelease(c.release);
    std::vector<std::string> atHandOff;
    ServicesViewSetup setup;
    // Called when the view hands over its request, which is the moment to read what it has
    // selected. It goes through view_ because the local view is made only after this setup, and it
    // returns no worker, so nothing starts in these two passes.
    setup.makeWorker = [&](svccomponents::ServiceThreadView&) {
      for (int row = 0; row < view_->ItemCount(); ++row)
        if (view_->IsRowSelected(row)) atHandOff.push_back(view_->ItemText(row, 0).toStdString());
      return std::unique_ptr<svccomponents::CServiceThread>();
    };
    setup.showWarning = [](const QString&) {};
    CRZDView& view = CommandsView(setup);
    SelectOnly(view, {"Portal Server"});
    view.OnStartService();
    // The order of the rows is not what is tested, so the names are sorted before the comparison.
    std::sort(atHandOff.begin(), atHandOff.end());
    EXPECT_EQ(atHandOff, c.helpServerSelected
                             ? (std::vector<std::string>{"Help Server", "Portal Server"})
                             : std::vector<std::string>{"Portal Server"});
  }

  // Through the worker for real: both services run afterwards, the busy text meanwhile.
  svcshellview_testing::StartReporter reporter({"qa_qps", "qa_qdy"});
  std::vector<std::pair<bool, std::string>> busy;
  ServicesViewSetup setup;
  setup.setBusy = [&](bool on, const QString& text) { busy.emplace_back(on, text.toStdString()); };
  // The last pass left release 620 in the descriptor, so this run starts the help server as well.
  // No worker factory is given here, so the view's own worker does the work.
  CRZDView& view = CommandsView(setup);
  SelectOnly(view, {"Portal Server"});
  view.OnStartService();
  EXPECT_FALSE(view.isEnabled());
  // The worker's end reaches the view through the event loop, so events are pumped until the busy
  // flag falls. Checking the services before that could find them still starting.
  ASSERT_TRUE(PumpUntil([&] { return !view.Busy().load(); })) << LogText();
  EXPECT_TRUE(Running("qa_qps"));
  EXPECT_TRUE(Running("qa_qdy"));
  // The whole list is compared: one text when busy starts and one empty text when it ends, with
  // nothing between.
  EXPECT_EQ(busy, (std::vector<std::pair<bool, std::string>>{{true, "Starting Service..."},
                                                             {false, ""}}));
  EXPECT_EQ(view.ItemText(RowOf(view, "Help Server"), 3), "Started");
  EXPECT_FALSE(qgui_testing::Screenshot(&view, "after_start").empty());
}

TEST_F(ServicesStartStopTest, TheHelpServerAloneIsNotStoppedUnderARunningPortalServer) {
  PortalAndHelpServer("620");
  std::vector<std::string> warnings;
  ServicesViewSetup setup;
  setup.showWarning = [&](const QString& text) { warnings.push_back(text.toStdString()); };
  CRZDView& view = CommandsView(setup);
  // Both are started directly, so that the stop is the first request the view's worker gets.
  StartHere(view, "QPS");
  StartHere(view, "QDY");
  SelectOnly(view, {"Help Server"});
  view.OnStopService();
  EXPECT_FALSE(view.IsComponentSelected("QDY"));
  // Exactly one warning, asserted before it is indexed.
  ASSERT_EQ(warnings.size(), 1u);
  // The first 38 characters are the sentence up to and including the space after "stopped". The
  // rest of the message is left open here.
  EXPECT_EQ(warnings[0].substr(0, 38), "Eclipse Help Server cannot be stopped ");
  // The request still goes out, with nothing left to stop.
  ASSERT_TRUE(PumpUntil([&] { return !view.Busy().load(); })) << LogText();
  EXPECT_TRUE(Running("qa_qdy"));
  EXPECT_TRUE(Running("qa_qps"));
  const std::string log = LogText();
  EXPECT_NE(log.find("CServiceThread::Run request 1026"), std::string::npos);
  EXPECT_NE(log.find("Stop PORTAVA first to be able to stop Eclipse Help Server.\n\n"),
            std::string::npos);

  // With the portal server selected too, both are stopped.
  SelectOnly(view, {"Help Server", "Portal Server"});
  // The earlier warning is dropped, so an empty list afterwards means that this stop gave none.
  warnings.clear();
  view.OnStopService();
  ASSERT_TRUE(PumpUntil([&] { return !view.Busy().load(); })) << LogText();
  EXPECT_TRUE(warnings.empty());
  EXPECT_FALSE(Running("qa_qdy"));
  EXPECT_FALSE(Running("qa_qps"));
}

TEST_F(ServicesStartStopTest, ChangeStartupKeepsThePasswordUnlessOneIsTyped) {
  Write("accounts", "TESTDOM\\svcuser\n");
  Write("rights", "TESTDOM\\svcuser\n");  // held already: no box of its grant
  Agent("abcrzd.ini", "ABC", "Agent ABC", "", "qa_abc");
  Agent("xyzrzd.ini", "XYZ", "Agent XYZ", "", "qa_xyz");
  // No password is passed, and the two services get different types and accounts, so the loop can
  // tell whether a change of startup spills over into settings it should keep.
  ASSERT_TRUE(qsvc::ChangeConfig("qa_abc", 16u, std::string("TESTDOM\\svcuser"), std::nullopt));
  ASSERT_TRUE(qsvc::ChangeConfig("qa_xyz", 272u, std::string("LocalSystem"), std::nullopt));
  CRZDView& view = CommandsView();
  // The cases depend on their order, since each opens on what the one before saved. The first
  // chooses 1010, which the second finds checked; the second sets the password mark to 1, which
  // the third must leave there.
  struct Case {
    const char* what;
    std::vector<const char*> rows;
    int typeChosen;        // the radio clicked
    const char* password;  // typed, or null for the placeholder left alone
    int typeShown;         // the radio checked at the opening, 0: none
    bool accountShown;
    uint32_t passwordSet;  // qa_abc's mark afterwards
    uint32_t abcType, xyzType;
  } cases[] = {
      {"the placeholder untouched", {"Agent ABC"}, 1010, nullptr, 1013, true, 0, 16, 272},
      {"the placeholder typed", {"Agent ABC"}, 1013, kPlaceholder, 1010, true, 1, 16, 272},
      {"two rows", {"Agent ABC", "Agent XYZ"}, 1013, nullptr, 0, false, 1, 16, 272},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The selection is emptied first and the rows are then added one by one, so the case with two
    // rows selects exactly those.
    SelectOnly(view, {});
    for (const char* row : c.rows) view.topLevelItem(RowOf(view, row))->setSelected(true);
    std::string title;
    int shownType = 0;
    bool accountShown = false;
    std::string passwordField;
    // Registered before the command runs, as the dialog blocks it. The values are copied out and
    // compared after the dialog has closed.
    Answer<svccomponentsview::CStartupDialog>(
        std::string("startup_") + (c.rows.size() > 1 ? "rows" : "row"),
        [&, c](svccomponentsview::CStartupDialog* dialog) {
          title = dialog->windowTitle().toStdString();
          // The number stays 0 when no radio is checked, as expected for two rows, where the
          // dialog shows no common startup type.
          for (int id : {1010, 1013, 1022})
            if (qgui_testing::FindControlAs<QRadioButton>(dialog, id)->isChecked()) shownType = id;
          // Asks whether the field is hidden within the dialog, whatever the state of the dialog's
          // own window.
          accountShown = qgui_testing::FindControl(dialog, 1195)->isVisibleTo(dialog);
          passwordField = qobject_cast<QLineEdit*>(qgui_testing::FindControl(dialog, 1193))
                              ->text()
                              .toStdString();
          qgui_testing::Click(qgui_testing::FindControl(dialog, c.typeChosen));
          if (c.password != nullptr) {
            qgui_testing::Retype(dialog, 1193, c.password);
            // The new log-on is confirmed in a box.
            qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok);
          }
          dialog->accept();
        });
    view.OnActionsChangeStartup();
    EXPECT_EQ(title, c.rows.size() > 1 ? "Service Startup -- Multi-Select"
                                       : "Service Startup for Agent ABC");
    EXPECT_EQ(shownType, c.typeShown);
    EXPECT_EQ(accountShown, c.accountShown);
    if (c.accountShown) EXPECT_EQ(passwordField, kPlaceholder);
    // Radio 1010 stands for start type 2 and radio 1013 for 3. The two cases that choose 1013
    // therefore expect 3 in the service's configuration.
    const uint32_t chosen = c.typeChosen == 1010 ? 2 : 3;
    EXPECT_EQ(qsvc::Lookup("qa_abc")->start_type, chosen);
    if (c.rows.size() > 1) EXPECT_EQ(qsvc::Lookup("qa_xyz")->start_type, chosen);
    EXPECT_EQ(qsvc::Lookup("qa_abc")->account, "TESTDOM\\svcuser");
    // The mark stays 0 while the placeholder is left alone and turns 1 once it is typed, although
    // the text is the same.
    EXPECT_EQ(svccomponents_testing::ServiceNumber("qa_abc", "PasswordSet"), c.passwordSet);
    EXPECT_EQ(qsvc::Lookup("qa_abc")->type, c.abcType);
    EXPECT_EQ(qsvc::Lookup("qa_xyz")->type, c.xyzType);
  }
  EXPECT_FALSE(qgui_testing::Screenshot(&view, "after_change_startup").empty());
  // The typed password went to the service's log-on only, which keeps none.
  EXPECT_EQ(FilesHolding(kPlaceholder), std::vector<std::string>{});
  const std::string log = LogText();
  EXPECT_NE(log.find("Entering CRZDView::OnActionsChangeStartup"), std::string::npos);
  EXPECT_NE(log.find("CRZDView::OnActionsChangeStartup retrieved startup account=TESTDOM\\svcuser"),
            std::string::npos);
}

TEST_F(ServicesStartStopTest, StartInLauncherModeClosesTheWindow) {
  DesktopClient();
  ServicesViewSetup setup;
  setup.launcherMode = true;
  // Kept short so that the test does not wait through a longer pause before the window closes.
  setup.browserPause = std::chrono::milliseconds(100);
  // Shown first so that its closing can be seen. On a window that was never shown, the wait below
  // would succeed at once.
  owner_.show();
  CRZDView& view = CommandsView(setup);
  ASSERT_EQ(view.ItemCount(), 1);
  SelectOnly(view, {"Desktop Client"});
  view.OnStartService();
  // A Java application starts here: the pause of the launch, no worker.
  EXPECT_FALSE(view.Busy().load());
  // The view is disabled for the pause although the busy flag is down, so the flag alone does not
  // tell whether a launch is under way. It is enabled again afterwards, even though its window has
  // closed.
  EXPECT_FALSE(view.isEnabled());
  EXPECT_TRUE(PumpUntil([&] { return !owner_.isVisible(); }));
  EXPECT_TRUE(PumpUntil([&] { return view.isEnabled(); }));
}

}  // namespace
