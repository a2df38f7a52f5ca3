// Offscreen: the seeding of a server on another machine run on a worker thread with the
// window's display: dialog 126 shows the seed files and Select All with OK runs them all,
// dialog 106 shows the summary with the completion text as its caption, and after a
// "QXADVISOR" file the restart box follows; every call arrives on the GUI thread.
#include "svcseedview/window_seed_ui.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <thread>

#include "../../../../frame/tests/dialog_case.h"
#include "qgui/report_list.h"
#include "qsvc/service_control.h"
#include "svcagentsview/agent_small_dialogs.h"
#include "svccomponents/service_nt.h"
#include "svcconnectview/halvex_connection_dialog.h"
#include "svcseed/nonres_malvo_object.h"
#include "svcseed/seed_report.h"
#include "svcseed/seed_support.h"
#include "svcsupportview/select_support_dialog.h"

namespace {

namespace fs = std::filesystem;
using qgui_testing::Click;
using qgui_testing::FindControl;

// Shared driver for the tests below: the seeding blocks a worker thread in its dialogs while the
// GUI thread finds each one and answers it. Every answered dialog leaves one entry in seen, so a
// test checks both which dialogs came and their order.
class WindowSeedUiTest : public svcframe_testing::DialogCase {
 protected:
  // Runs work on a worker thread while this (the GUI) thread answers each modal dialog
  // that shows through answer; what was answered, in order.
  void Drive(const std::function<void()>& work,
             const std::function<void(QWidget*, std::vector<std::string>*)>& other) {
    // The dialog answered last. It can still be the active modal widget at the next tick, and this
    // pointer keeps it from being answered and recorded twice; it is only compared, never
    // followed.
    QWidget* answered = nullptr;
    QTimer answer;
    // Polling is needed because exec() does not return until the dialog is answered. The dialog's
    // own event loop keeps delivering this timer, so the answer comes from inside exec().
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal == answered || !modal->isVisible()) return;
      answered = modal;
      if (auto* select = dynamic_cast<svcsupportview::CSelectSupportDlg*>(modal)) {
        // The row count is recorded before the clicks, while the dialog is still open and its list
        // untouched.
        seen.push_back("126 rows " + std::to_string(select->List()->ItemCount()));
        qgui_testing::Screenshot(select, "select_support");
        Click(FindControl(select, svcsupport::kSelectAll));
        // Control 1 is OK; it comes after Select All because OK with no row selected would leave
        // the dialog open.
        Click(FindControl(select, 1));
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.push_back("box " + box->text().toStdString());
        // Yes is tried first, so a question is always agreed to; a plain message has only OK, and
        // a box with neither is accepted directly.
        if (QAbstractButton* yes = box->button(QMessageBox::Yes))
          yes->click();
        else if (QAbstractButton* ok = box->button(QMessageBox::Ok))
          ok->click();
        else
          box->accept();
      } else if (dynamic_cast<svcagentsview::CServiceInfoDlg*>(modal) != nullptr) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        seen.push_back("106 " + dialog->windowTitle().toStdString());
        qgui_testing::Screenshot(dialog, "summary");
        dialog->accept();
      } else {
        // Any other dialog goes to the test's own handler, which must close it, or the worker
        // stays blocked in it.
        other(modal, &seen);
      }
    });
    answer.start(50);
    // Written by the worker and read by the GUI thread, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The GUI thread has to keep processing events here: the worker's dialog calls wait for it, so
    // joining the worker straight away would leave both threads waiting for each other.
    while (!done && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    answer.stop();
    ASSERT_TRUE(done) << "the seeding did not end";
    worker.join();
  }
  // A portal server directory with the tool double and a seed file "qaa.sql" that
  // completes.
  static void InstallPortal(const fs::path& portal) {
    // ASSERT only returns from this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    const char* tool = std::getenv("QLBTOOL_DOUBLE");
    ASSERT_TRUE(tool != nullptr && fs::exists(tool)) << "QLBTOOL_DOUBLE names no tool double";
    fs::create_directories(portal / "sqllib");
    fs::copy_file(tool, portal / "qlbtool");
    std::ofstream(portal / "sqllib" / "qaa.sql") << "--@ out Total Errors  Encountered: 0\n";
  }
  // Filled by the timer on the GUI thread and read by the test after Drive has returned.
  std::vector<std::string> seen;
};

TEST_F(WindowSeedUiTest, ChoiceSummaryAndRestartBoxOfAnotherMachinesSeeding) {
  const fs::path portal = root_ / "portal";
  ASSERT_NO_FATAL_FAILURE(InstallPortal(portal));
  // A second seed file beside qaa.sql, this one with the QXADVISOR mark that brings up the restart
  // box at the end.
  std::ofstream(portal / "sqllib" / "qad.sql")
      << "-- QXADVISOR\n--@ out Total Errors  Encountered: 0\n";
  // Set before the worker starts, so that the tool double run by the seeding finds it in its
  // environment.
  setenv("QLBTOOL_DOUBLE_RECORD", (root_ / "tool.record").c_str(), 1);

  // The portal directory goes in as the third argument, the one the next test fills from
  // directories.cindrax.
  svcseed::CNonResMalvoObject object(3, "", portal.string(), "", {}, root_.string());
  object.SetSummaryDirectory(root_.string());
  object.GetSettings().SetValue(svcbase::kMalvoName, "HUB_FAR");
  svcseedview::WindowSeedUi ui;

  Drive([&] { object.Seed({}, ui); },
        [](QWidget* modal, std::vector<std::string>* seen) {
          // An unforeseen dialog adds an entry, which makes the count of three below fail and
          // names the dialog.
          seen->push_back("unexpected " + modal->objectName().toStdString());
        });
  unsetenv("QLBTOOL_DOUBLE_RECORD");

  // ASSERT rather than EXPECT, since the lines after it index seen.
  ASSERT_EQ(seen.size(), 3u);
  // One row each for qaa.sql and qad.sql, the two files in the portal's sqllib.
  EXPECT_EQ(seen[0], "126 rows 2");
  EXPECT_EQ(seen[1], "106 Application support addition complete");
  // A server on another machine gets a text to read here, where the local server's test below gets
  // the recycle question.
  EXPECT_EQ(seen[2], std::string("box ") + svcseed::kRemoteRestartText);
  const std::string summary = FileText(root_ / "logs" / "Malvoseed.log");
  // Select All must have run both files, so the summary needs a completed entry for each, not just
  // for the first.
  EXPECT_NE(summary.find("component: qaa\ncompleted with rc: 0"), std::string::npos) << summary;
  EXPECT_NE(summary.find("component: qad\ncompleted with rc: 0"), std::string::npos) << summary;
}

// Dialog 137 as a test launcher plays it (the name and the protocol into the map), then the
// real dialog 145 filled offscreen; the seeding that follows hands the tool its values.
TEST_F(WindowSeedUiTest, AnotherMachineThroughDialog145FilledOffscreen) {
  const fs::path portal = root_ / "portal";
  ASSERT_NO_FATAL_FAILURE(InstallPortal(portal));
  const fs::path record = root_ / "tool.record";
  setenv("QLBTOOL_DOUBLE_RECORD", record.c_str(), 1);
  setenv("SVCPANEL_RESOLVE_TIMEOUT", "1", 1);

  svcbase::DialogLaunchers launchers;
  // A missing settings map or a refused dialog 145 both answer kCancel; kOk means the map holds
  // the name, the protocol and what dialog 145 added.
  launchers.Set(svcseed::kNonResConnectionDialog, [&](svcbase::DialogRequest& request) {
    if (request.malvoSettings == nullptr) return svcbase::DialogAnswer::kCancel;
    svcbase::CMalvoConfigSettings& settings = *request.malvoSettings;
    settings.SetValue(svcbase::kMalvoName, "HUB_FAR");
    settings.SetValue(svcbase::kMalvoProtocol1, "IP.PIPE");
    // The launchers are captured by reference and passed on, so they must live until the seeding
    // has ended.
    if (!svcconnectview::RunConnectionDialog(svcconnect::HalvexMember::kNonResident, settings,
                                             launchers, false))
      return svcbase::DialogAnswer::kCancel;
    return svcbase::DialogAnswer::kOk;
  });
  auto ui = std::make_shared<svcseedview::WindowSeedUi>();
  svcseed::SupportHooks hooks;
  hooks.ui = ui;
  hooks.connect = svcseed::LauncherConnection(launchers);
  // Building the object here lets the test send its summary to root_ and pass on the mode and the
  // three directories it is given.
  hooks.makeRemote = [&](const svccomponents::SupportDirectories& directories, int mode) {
    auto object = std::make_unique<svcseed::CNonResMalvoObject>(
        static_cast<unsigned>(mode), directories.malvo, directories.cindrax, directories.rzb,
        svcmalvo::UpgradeState{}, root_.string());
    object->SetSummaryDirectory(root_.string());
    return object;
  };
  const svccomponents::ApplicationSupport support = svcseed::MakeApplicationSupport(hooks);
  svccomponents::SupportDirectories directories;
  directories.cindrax = portal.string();
  // Mode 1 asks for monitoring definitions, which are also taken from the portal server's files,
  // so qaa.sql alone gives the single row expected below.
  Drive([&] { support.seedRemote(directories, 1); },
        [](QWidget* modal, std::vector<std::string>* seen) {
          // Dialog 145 is none of the kinds Drive knows, so it arrives here. Its title is recorded
          // before OK closes it.
          seen->push_back("145 " + qobject_cast<QDialog*>(modal)->windowTitle().toStdString());
          // Control 1208 takes the address and 1099 the port; both values are looked for again in
          // the tool's record.
          qgui_testing::Type(FindControl(modal, 1208), QStringLiteral("10.1.2.3"));
          qgui_testing::Type(FindControl(modal, 1099), QStringLiteral("1918"));
          qgui_testing::Screenshot(modal, "dialog145");
          Click(FindControl(modal, 1));
        });
  unsetenv("QLBTOOL_DOUBLE_RECORD");
  // At least three: only the first three dialogs and their order matter here.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], "145 Non-Resident HALVEX Connection");
  EXPECT_EQ(seen[1], "126 rows 1");
  EXPECT_EQ(seen[2], "106 Application support addition complete");
  const std::string recorded = FileText(record);
  EXPECT_NE(recorded.find("arg HUB_FAR\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("env JQ_MALVOLIST=IP.PIPE:#10.1.2.3\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("env QTR_TRANSPORT=IP.PIPE PORT:1918 "), std::string::npos) << recorded;
  EXPECT_EQ(FileText(portal / "glb_qlb.txt"), "IP.PIPE:#10.1.2.3");
  // The variable is meant for the tool alone; the process that runs the seeding must not keep it.
  EXPECT_EQ(std::getenv("JQ_MALVOLIST"), nullptr);
}

// The local server's seeding in the window: its service (the recording test service)
// started, the files chosen in dialog 126, the summary in dialog 106, and after a
// "QXADVISOR" file the recycle question answered Yes: the service stopped and started.
TEST_F(WindowSeedUiTest, LocalSeedingRecyclesTheServerAfterAnAdvisorFile) {
  const char* tool = std::getenv("QLBTOOL_DOUBLE");
  const char* service = std::getenv("TEST_SERVICE_PROGRAM");
  ASSERT_TRUE(tool != nullptr && fs::exists(tool)) << "QLBTOOL_DOUBLE names no tool double";
  ASSERT_TRUE(service != nullptr && fs::exists(service)) << "TEST_SERVICE_PROGRAM names none";
  // These point at files under root_ and are set before the service is created, so that everything
  // after them works on the test's own data.
  setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
  setenv("QSVC_ACCOUNTS", (root_ / "accounts").c_str(), 1);
  setenv("QSVC_LOGON_RIGHTS", (root_ / "rights").c_str(), 1);
  const fs::path server = root_ / "server";
  fs::create_directories(server / "sqllib");
  fs::create_directories(server / "bin");
  fs::copy_file(tool, server / "qlbtool");
  fs::copy_file(service, server / "bin" / "test_service");
  // Written before SetServerDirectory is called on this directory, which must succeed for the test
  // to go on.
  std::ofstream(server / "qhbmalvo.ini")
      << "[Identity]\nZelProd=QHB\nZelTask=Primary\nZelVers=Ver630\n[Local Settings]\n";
  std::ofstream(server / "sqllib" / "qad.sql")
      << "-- QXADVISOR\n--@ out Total Errors  Encountered: 0\n";
  const fs::path events = root_ / "service.record";
  const std::string name = "svc_window_seed";
  // The command line gives the service program its name, the path of the event record and "run". A
  // result of 0 means the service was created.
  ASSERT_EQ(qsvc::Create(name, "Seed server",
                         (server / "bin" / "test_service").string() + " " + name + " " +
                             events.string() + " run",
                         qsvc::kStartDemand),
            0u);
  setenv("QLBTOOL_DOUBLE_RECORD", (root_ / "tool.record").c_str(), 1);
  svcmalvo::CMalvoObject object(std::make_unique<svccomponents::CServiceNT>("", name, "", "Seed"));
  ASSERT_TRUE(object.SetServerDirectory(server.string()));
  object.SetServicePresent(true);
  object.SetSummaryDirectory(root_.string());
  // The service is created for start on demand and not started by the test, so the first start in
  // its record comes from the seeding.
  object.RefreshStatus();
  svcseedview::WindowSeedUi ui;
  svcmalvo::CMalvoObject::SeedArguments arguments;
  arguments.serverDirectory = server.string();
  arguments.mode = 1;
  Drive([&] { object.Seed(arguments, ui); },
        [](QWidget* modal, std::vector<std::string>* seen) {
          seen->push_back("unexpected " + modal->objectName().toStdString());
        });
  unsetenv("QLBTOOL_DOUBLE_RECORD");
  std::vector<std::string> recorded;
  std::ifstream in(events);
  // The record holds pairs of event and time; the time is read only to step over it, as it differs
  // from run to run.
  for (std::string event, time; in >> event >> time;) recorded.push_back(event);
  // Read before the service is stopped for the next case.
  EXPECT_EQ(recorded, (std::vector<std::string>{"start", "stop", "start"}));
  // Asks for the stop up to twice, with 100 ms after each look, so that a service still busy at
  // the first round gets a second request.
  for (int round = 0; round < 2; ++round) {
    auto status = qsvc::QueryStatus(name);
    if (status && status->current_state != qsvc::kStopped) qsvc::Control(name, qsvc::kControlStop);
    QTest::qWait(100);
  }
  // This check can end the test, so it stands after the stop loop; placed earlier, a failure would
  // leave the service running.
  ASSERT_EQ(seen.size(), 3u);
  // qad.sql is the only seed file in the server's sqllib.
  EXPECT_EQ(seen[0], "126 rows 1");
  EXPECT_EQ(seen[1], "106 Application support addition complete");
  // Drive answered Yes to this box, which accounts for the stop and the second start in the
  // record.
  EXPECT_EQ(seen[2], std::string("box ") + svcseed::kRecycleQuestion);
}

}  // namespace
