// The services view's hand-offs to the service worker and its events offscreen: a recycle
// through the real worker over test services, the status timer, column sorting, the
// click filter, double clicks, the browser opener, a refused worker, and the utility and
// Java commands with recording doubles of the tools.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidgetItem>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "../../../components/tests/service_key_values.h"
#include "qgui_testing/offscreen.h"
#include "services_view_fixture.h"
#include "svcbrowserview/app_instance_dialog.h"
#include "svccomponentsview/set_network_dialog.h"
#include "svcjavaview/app_instance_launch.h"

namespace {

using namespace svcshellview;
using svcshellview_testing::Identity;
using svcshellview_testing::ServicesViewCase;
namespace fs = std::filesystem;

using svcshellview_testing::PumpUntil;

// Fixture shared by the tests below. The usual order is to write the descriptors, fill a
// ServicesViewSetup, call MakeView and then OnInitialUpdate, and only after that look at rows. The
// view belongs to the fixture as view_, so a test that needs it gone early resets view_ and must
// not use its old reference again.
class ServicesEventsTest : public ServicesViewCase {
 protected:
  // The descriptions are labels, not states: nothing here starts a service, so "Started Agent"
  // runs only once a test has started STA through StartRow or the view.
  void Agents() {
    Directory(&svcbase::InstallDirectories::rzd, "RZD");
    Agent("abcrzd.ini", "ABC", "Stopped Agent", "", "qa_abc");
    Agent("starzd.ini", "STA", "Started Agent", "", "qa_sta");
  }
  // Starts the row's service for real (its program is the probe).
  void StartRow(CRZDView& view, const char* code) {
    // A failed ASSERT returns from this helper only, so the calling test goes on to its next line.
    CServiceConfigObject* component = view.FindComponentInList(code);
    ASSERT_NE(component, nullptr) << code;
    ASSERT_TRUE(component->StartService(true)) << LogText();
    // The service was started through its component and not through a view command, so the row's
    // text is brought up to date by hand.
    view.UpdateListItem(view.FindItemIndex(code));
  }
  // Write takes a path relative to root_, so the given one is converted first; for a path outside
  // root_ the result climbs out with ".." steps. The permissions are replaced, not added to: the
  // owner may read, write and run the file, nobody else may do anything with it.
  std::string Executable(const fs::path& path, const std::string& text) {
    std::string written = Write(fs::relative(path, root_).string(), text);
    fs::permissions(written, fs::perms::owner_all);
    return written;
  }
  // Returns a copy of the texts in row order, so a column taken before a sort can still be
  // compared with the one after it.
  static std::vector<std::string> Column(const CRZDView& view, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < view.ItemCount(); ++row)
      texts.push_back(view.ItemText(row, column).toStdString());
    return texts;
  }
  // Leaves exactly one row selected: the old selection is cleared first, because setSelected on a
  // single item need not deselect the others. Setting the selection in code is no mouse click, so
  // the view's click handler is called explicitly afterwards.
  void Select(CRZDView& view, const char* description) {
    view.SetStateOfAllRows(false);
    int row = RowOf(view, description);
    ASSERT_GE(row, 0) << description;
    view.topLevelItem(row)->setSelected(true);
    view.OnListClick();
  }
};

TEST_F(ServicesEventsTest, RecycleRunsOnTheWorkerWhileTheViewIsBusy) {
  Agents();
  QWidget owner;
  qgui::CommandTable commands(&owner);
  AddCommands(commands);
  // Records each busy report in order. Only the first and the last are compared, so further
  // progress texts in between would not fail the test.
  std::vector<std::pair<bool, std::string>> busyStates;
  ServicesViewSetup setup;
  setup.commands = &commands;
  setup.mainWindow = &owner;
  setup.groups.administrators = true;
  setup.setBusy = [&](bool busy, const QString& text) {
    busyStates.emplace_back(busy, text.toStdString());
  };
  // The worker waits on the real clock: the probe's part of reporting a start is played.
  svcshellview_testing::StartReporter reporter({"qa_sta"});
  CRZDView& view = MakeView(setup);
  view.OnInitialUpdate();
  StartRow(view, "STA");
  Select(view, "Started Agent");
  view.OnRecycle();
  // No events are pumped between OnRecycle and these checks, so they see what the call itself set
  // before it returned: the timer stopped, the view disabled and the busy text reported.
  EXPECT_FALSE(view.Timers().Running(kStatusTimer));
  EXPECT_FALSE(view.isEnabled());
  ASSERT_FALSE(busyStates.empty());
  EXPECT_EQ(busyStates[0], std::make_pair(true, std::string("Recycling Service....")));
  // Emitting the signal stands in for opening the context menu, so the command states are worked
  // out for the busy view without showing a menu.
  emit view.ContextMenu()->aboutToShow();
  std::set<int> enabled;
  for (int number : svcshell::StateCommands())
    if (commands.Action(number)->isEnabled()) enabled.insert(number);
  // Only what needs neither an idle view nor a selection flag stays on while it runs.
  EXPECT_EQ(enabled,
            (std::set<int>{svcshell::kCmdAbout, svcshell::kCmdBrowse, svcshell::kCmdSetDefaults,
                           svcshell::kCmdAddSupport, svcshell::kCmdRemoveSupport}));
  // The wait has to run the event loop, because the worker needs answers from this thread; a plain
  // sleep would leave it waiting. It is an ASSERT so that the checks below never look at a view
  // whose worker is still busy.
  ASSERT_TRUE(PumpUntil([&] { return !view.Busy().load(); })) << LogText();
  EXPECT_TRUE(view.isEnabled());
  EXPECT_TRUE(view.Timers().Running(kStatusTimer));
  EXPECT_EQ(busyStates.back(), std::make_pair(false, std::string()));
  EXPECT_TRUE(commands.Action(svcshell::kCmdRefresh)->isEnabled());
  EXPECT_TRUE(commands.Action(svcshell::kCmdStop)->isEnabled());
  // The row should show "Started" after a recycle just as it did before, so this text alone would
  // not prove that one took place. The log line checked next does: it names the request the worker
  // ran.
  EXPECT_EQ(view.ItemText(RowOf(view, "Started Agent"), 3), "Started") << LogText();
  EXPECT_NE(LogText().find("CServiceThread::Run request 1028"), std::string::npos);
}

// The view destroyed while its worker runs: before the worker got its first answer from
// the GUI thread, and while it starts a service. The destruction waits for the worker,
// which ends without touching the rows or components again.
TEST_F(ServicesEventsTest, DestroyingTheViewWhileItsWorkerRunsWaitsForIt) {
  Agents();
  svcshellview_testing::StartReporter reporter({"qa_abc", "qa_sta"});
  {
    CRZDView& view = MakeView();
    view.OnInitialUpdate();
    // Both rows are selected, so the worker has two services to start and the test can tell how
    // far it got before the view went.
    view.SetStateOfAllRows(true);
    view.OnStartService();
    ASSERT_TRUE(view.Busy().load());
    view_.reset();  // no event served in between: the worker waits for the GUI thread
  }
  // The worker had no answer from the GUI thread when the view went, so it must have ended without
  // starting this service. The second half relies on that, since it starts both agents again from
  // the stopped state.
  EXPECT_EQ(qsvc::QueryStatus("qa_abc")->current_state, qsvc::kStopped);
  CRZDView& view = MakeView();
  view.OnInitialUpdate();
  view.SetStateOfAllRows(true);
  view.OnStartService();
  // The upper row first: once it shows its start under way the view goes.
  const int first = std::min(view.FindItemIndex("STA"), view.FindItemIndex("ABC"));
  // The row order is worked out instead of assumed. With STA in row 0 and ABC in row 1, first is
  // 0, service is "qa_sta" and other is "qa_abc"; the other way round the two names swap.
  const std::string service = first == view.FindItemIndex("STA") ? "qa_sta" : "qa_abc";
  const std::string other = service == "qa_sta" ? "qa_abc" : "qa_sta";
  // "Start Pending" in the row shows that the worker is in the middle of a start, which is the
  // moment the view has to be destroyed for this case.
  ASSERT_TRUE(PumpUntil([&] { return view.ItemText(first, 3) == "Start Pending"; })) << LogText();
  const auto before = std::chrono::steady_clock::now();
  view_.reset();
  // The time is compared after reset has returned, so the limit catches a wait that is too slow;
  // one that never ended would hang the test here.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  // The start under way was finished; the worker went no further.
  EXPECT_EQ(qsvc::QueryStatus(service)->current_state, qsvc::kRunning) << LogText();
  EXPECT_EQ(qsvc::QueryStatus(other)->current_state, qsvc::kStopped);
}

TEST_F(ServicesEventsTest, ARefusedWorkerLeavesTheViewUsableAfterTheMessage) {
  Agents();
  std::vector<std::string> shown;
  std::vector<bool> busyStates;
  ServicesViewSetup setup;
  setup.groups.administrators = true;
  // Returning null plays a worker that could not be created, so each hand-off reaches its failure
  // path without a thread.
  setup.makeWorker = [](svccomponents::ServiceThreadView&) { return nullptr; };
  setup.showWarning = [&](const QString& text) { shown.push_back(text.toStdString()); };
  setup.setBusy = [&](bool busy, const QString&) { busyStates.push_back(busy); };
  CRZDView& view = MakeView(setup);
  view.OnInitialUpdate();
  Select(view, "Started Agent");
  // Five ways into the worker must fail alike. Each lambda has a type of its own, so they are
  // wrapped in std::function to fit into one list.
  for (auto handOff : {std::function<void()>([&] { view.OnRecycle(); }),
                       std::function<void()>([&] { view.RunAppSupportHere(1); }),
                       std::function<void()>([&] { view.RunAppSupportElsewhere(2); }),
                       std::function<void()>([&] { view.OnStartService(); }),
                       std::function<void()>([&] { view.OnStopService(); })}) {
    // Both records are emptied for each command, so the exact comparisons below mean one message
    // and one busy on/off pair per command, not a running total.
    shown.clear();
    busyStates.clear();
    handOff();
    EXPECT_EQ(shown, std::vector<std::string>{"QMXCF8042E Unable to create worker thread"});
    // The order true, false shows that the view had already gone busy when the worker was refused
    // and was then released again, which is why the enabled state and the timer are checked too.
    EXPECT_EQ(busyStates, (std::vector<bool>{true, false}));
    EXPECT_FALSE(view.Busy().load());
    EXPECT_TRUE(view.isEnabled());
    EXPECT_TRUE(view.Timers().Running(kStatusTimer));
  }
}

TEST_F(ServicesEventsTest, TheStatusTimerRefreshesPendingRowsOnly) {
  Agents();
  {
    CRZDView& view = MakeView();
    view.OnInitialUpdate();
    StartRow(view, "ABC");
    StartRow(view, "STA");
    // This view only served to start the services. It goes before the stored states are rewritten,
    // so the second view is the one that reads them.
    view_.reset();
  }
  svccomponents_testing::SetServiceNumber("qa_abc", "State", qsvc::kStartPending);
  ServicesViewSetup setup;
  // A short interval lets several ticks fit easily into the five seconds allowed below.
  setup.statusInterval = std::chrono::milliseconds(50);
  CRZDView& view = MakeView(setup);
  view.OnInitialUpdate();
  const int pending = RowOf(view, "Stopped Agent");
  const int started = RowOf(view, "Started Agent");
  ASSERT_EQ(view.ItemText(pending, 3), "Start Pending");
  ASSERT_EQ(view.ItemText(started, 3), "Started");
  // Both services change behind the view's back. qa_abc goes from start pending to running and its
  // row must follow; qa_sta goes from running to stopped and its row must keep the old text.
  svccomponents_testing::SetServiceNumber("qa_abc", "State", qsvc::kRunning);
  svccomponents_testing::SetServiceNumber("qa_sta", "State", qsvc::kStopped);
  // Waiting for the pending row to change proves that the timer has refreshed rows at least once,
  // so the unchanged row checked next was really passed over and not just looked at too early.
  EXPECT_TRUE(
      PumpUntil([&] { return view.ItemText(pending, 3) == "Started"; }, std::chrono::seconds(5)));
  // The settled row is not read again: it still shows what it showed.
  EXPECT_EQ(view.ItemText(started, 3), "Started");
}

TEST_F(ServicesEventsTest, ColumnSortingByThePartsKeys) {
  Agents();
  Agent("tplrzd.ini", "TPL", "Agent Template", "[Template]\n");
  Agent("inarzd.ini", "INA", "Inactive Agent", "[Inactive]\n");
  Agent("nsvrzd.ini", "NSV", "Unconfigured Agent");
  // Two monitoring servers over no protocol: the started agent has a hot standby.
  Write("home/RZD/STAENV", "JQ_MALVOLIST=east;west\n");
  CRZDView& view = MakeView();
  view.OnInitialUpdate();
  // The hot-standby sort further down depends on this agent being the one with "Yes", so the test
  // stops here if the setup did not produce it.
  ASSERT_EQ(view.ItemText(RowOf(view, "Started Agent"), svcshell::kColumnHotStandby), "Yes");
  std::vector<std::string> before = Column(view, 0);
  view.OnColumnClick(svcshell::kColumnAccount);
  EXPECT_EQ(Column(view, 0), before);
  view.OnColumnClick(svcshell::kColumnConfigured);
  std::vector<std::string> order = Column(view, 0);
  // The size is asserted first because the ranges below start at begin() + 2, which would be out
  // of bounds in a shorter list.
  ASSERT_EQ(order.size(), 5u);
  // The two configured agents are compared as a set, because the test makes no claim about their
  // order among themselves. The three rows behind them each have a fixed place and are compared in
  // sequence.
  std::set<std::string> configured(order.begin(), order.begin() + 2);
  EXPECT_EQ(configured, (std::set<std::string>{"Stopped Agent", "Started Agent"}));
  EXPECT_EQ(std::vector<std::string>(order.begin() + 2, order.end()),
            (std::vector<std::string>{"Unconfigured Agent", "Inactive Agent", "Agent Template"}));
  // Ascending again on a second click; text keys without regard to case, empty last.
  view.OnColumnClick(svcshell::kColumnConfigured);
  EXPECT_EQ(Column(view, 0), order);
  view.OnColumnClick(svcshell::kColumnName);
  EXPECT_EQ(Column(view, 0),
            (std::vector<std::string>{"Agent Template", "Inactive Agent", "Started Agent",
                                      "Stopped Agent", "Unconfigured Agent"}));
  // Hot-standby components first, then the other configured ones, then the rest.
  view.OnColumnClick(svcshell::kColumnHotStandby);
  order = Column(view, 0);
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], "Started Agent");
  EXPECT_EQ(order[1], "Stopped Agent");
  EXPECT_EQ(std::set<std::string>(order.begin() + 2, order.end()),
            (std::set<std::string>{"Agent Template", "Inactive Agent", "Unconfigured Agent"}));
  // Sorting by name again, now from the hot-standby order, must give the same list as before, so
  // the result does not depend on the order the rows were in.
  view.OnColumnClick(svcshell::kColumnName);
  EXPECT_EQ(Column(view, 0),
            (std::vector<std::string>{"Agent Template", "Inactive Agent", "Started Agent",
                                      "Stopped Agent", "Unconfigured Agent"}));
}

TEST_F(ServicesEventsTest, ClicksBelowTheLastRowKeepTheSelection) {
  Agents();
  CRZDView& view = MakeView();
  // The view is shown so that its rows are laid out; the rectangles and points below are taken
  // from that layout.
  view.show();
  view.OnInitialUpdate();
  Select(view, "Started Agent");
  QRect last = view.visualItemRect(view.topLevelItem(view.ItemCount() - 1));
  // A point in viewport coordinates 40 pixels under the lowest row, so it hits the list's empty
  // area and no item.
  QPoint below(last.left() + 20, last.bottom() + 40);
  QMouseEvent press(QEvent::MouseButtonPress, below, view.viewport()->mapToGlobal(below),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // The press goes through the viewport like a real one. In Qt's extended selection mode a press
  // on empty space clears the selection, so the row stays selected only if the view takes the
  // event first.
  QApplication::sendEvent(view.viewport(), &press);
  ASSERT_EQ(view.selectedItems().size(), 1);
  EXPECT_EQ(view.selectedItems()[0]->text(0), "Started Agent");
  QRect label = view.visualItemRect(view.topLevelItem(RowOf(view, "Stopped Agent")));
  // FilterClick answers true when the press is to be swallowed and false when it may go on to the
  // list, so a press on a row passes while the view is idle.
  EXPECT_FALSE(view.FilterClick(QEvent::MouseButtonPress, label.center()));
  EXPECT_TRUE(view.FilterClick(QEvent::MouseButtonPress, below));
  // While busy every left press is swallowed.
  view.Busy() = true;
  EXPECT_TRUE(view.FilterClick(QEvent::MouseButtonPress, label.center()));
  // The flag was set by hand with no worker behind it, so nothing else would clear it before the
  // view is torn down.
  view.Busy() = false;
}

TEST_F(ServicesEventsTest, DoubleClicksStartAnAgentOrOpenTheBrowserClient) {
  Agents();
  std::string browser = Directory(&svcbase::InstallDirectories::ylq, "YLQ");
  Descriptor(browser, "qjnapp.ini",
             Identity("QJN", "Primary", "Browser Client", "V195") +
                 "[Host Name]\nportalhost\n[HTML File]\nApplet.html\n");
  Descriptor(browser, "Applet.html", "<html>\n<!--END OF PARAMS-->\n</html>\n");
  const fs::path record = root_ / "opener.txt";
  // The script appends its argument count and first argument as one line. The later comparison
  // with "1|" and the address therefore proves that the address arrived as a single word and that
  // the opener ran only once.
  const std::string opener =
      Executable(root_ / "opener",
                 "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + record.string() + "'\n");
  std::vector<std::string> shown;
  ServicesViewSetup setup;
  setup.urlOpener = opener;
  setup.browserPause = std::chrono::milliseconds(200);
  setup.showWarning = [&](const QString& text) { shown.push_back(text.toStdString()); };
  // The start goes to the worker, which starts the service for real.
  svcshellview_testing::StartReporter reporter({"qa_abc"});
  CRZDView& view = MakeView(setup);
  view.OnInitialUpdate();
  // The same double click takes two paths, depending on the row's component: a stopped agent is
  // handed to the worker as a start, the browser client further down goes to the opener.
  view.OnDoubleClick(RowOf(view, "Stopped Agent"));
  EXPECT_TRUE(view.Busy().load());
  ASSERT_TRUE(PumpUntil([&] { return !view.Busy().load(); })) << LogText();
  EXPECT_EQ(view.ItemText(RowOf(view, "Stopped Agent"), 3), "Started") << LogText();
  EXPECT_NE(LogText().find("CServiceThread::Run request 1025"), std::string::npos);

  const int client = RowOf(view, "Browser Client");
  auto* object = dynamic_cast<svcbrowser::CBrowserObject*>(view.RowComponent(client));
  ASSERT_NE(object, nullptr);
  // The expected address is asked of the component before the double click, so the test compares
  // with what the view's own object supplies.
  const std::string url = object->GetClientURL();
  ASSERT_FALSE(url.empty());
  view.OnDoubleClick(client);
  // After opening the browser the view stays disabled for the browserPause of the setup, here 200
  // ms, until the browser timer ends the pause and stops itself.
  EXPECT_FALSE(view.isEnabled());
  EXPECT_TRUE(view.Timers().Running(kBrowserTimer));
  // The opener is a process of its own, so its record appears some time after OnDoubleClick has
  // returned.
  EXPECT_TRUE(PumpUntil([&] { return fs::exists(record); }, std::chrono::seconds(10)));
  EXPECT_EQ(Read(record), "1|" + url + "\n");
  EXPECT_TRUE(PumpUntil([&] { return view.isEnabled(); }, std::chrono::seconds(5)));
  EXPECT_FALSE(view.Timers().Running(kBrowserTimer));
  EXPECT_TRUE(shown.empty());
}

TEST_F(ServicesEventsTest, AMissingOrRelativeOpenerShowsQMXCF8046E) {
  Directory(&svcbase::InstallDirectories::rzd, "RZD");
  std::string browser = Directory(&svcbase::InstallDirectories::ylq, "YLQ");
  Descriptor(browser, "qjnapp.ini",
             Identity("QJN", "Primary", "Browser Client", "V195") +
                 "[Host Name]\nportalhost\n[HTML File]\nApplet.html\n");
  Descriptor(browser, "Applet.html", "<html>\n<!--END OF PARAMS-->\n</html>\n");
  const std::string planted = Write("opener", "#!/bin/sh\ntouch planted\n");
  // Three openers that must be refused alike: an absolute path with nothing at it, a bare name
  // that matches the script in root_, and that script's absolute path without permission to run
  // it.
  for (std::string opener : {(root_ / "none").string(), std::string("opener"), planted}) {
    SCOPED_TRACE(opener);
    std::vector<std::string> shown;
    ServicesViewSetup setup;
    setup.urlOpener = opener;  // missing, relative, not executable
    setup.showWarning = [&](const QString& text) { shown.push_back(text.toStdString()); };
    CRZDView& view = MakeView(setup);
    view.OnInitialUpdate();
    view.OnDoubleClick(RowOf(view, "Browser Client"));
    EXPECT_EQ(shown,
              std::vector<std::string>{"QMXCF8046E Unable to locate default internet browser"});
  }
  EXPECT_FALSE(fs::exists(root_ / "planted"));
}

TEST_F(ServicesEventsTest, TheLauncherModePaneTextAndTheListMessages) {
  Agents();
  ServicesViewSetup setup;
  setup.launcherMode = true;
  CRZDView& launcher = MakeView(setup);
  EXPECT_EQ(launcher.StatusPaneText("kept"), "Select instance then select Start Service");
  CRZDView& full = MakeView();
  EXPECT_EQ(full.StatusPaneText("kept"), "kept");
  // These two handlers move the busy flag and the enabled state together: on, the view is busy yet
  // enabled; off, it is idle yet disabled. A hand-off to the worker pairs them the other way, busy
  // with disabled.
  full.OnEnableList();
  EXPECT_TRUE(full.Busy().load());
  EXPECT_TRUE(full.isEnabled());
  full.OnDisableList();
  EXPECT_FALSE(full.Busy().load());
  EXPECT_FALSE(full.isEnabled());
}

TEST_F(ServicesEventsTest, JavaSwitchAndProcessViewerRunTheirToolsByAbsolutePath) {
  Directory(&svcbase::InstallDirectories::rzd, "RZD");
  Agent("j1rzd.ini", "JA1", "Java Agent One", "[Java Switch File]\nsw1.txt\n", "qa_ja1");
  Agent("j2rzd.ini", "JA2", "Java Agent Two", "[Java Switch File]\nsw2.txt\n", "qa_ja2");
  // The switch tool is found along PATH (the test's tool directory) and records its words
  // in its working directory, the agents' directory.
  const fs::path tools(SVCSHELLVIEW_TOOL_DIR);
  fs::create_directories(tools);
  // Appends all its words as one line per run, so the log shows how often the tool ran, in which
  // order and with which arguments.
  Executable(tools / "qvrswjava", "#!/bin/sh\necho \"$*\" >> switch.log\n");
  QWidget owner;
  qgui::CommandTable commands(&owner);
  AddCommands(commands);
  std::vector<std::string> transferred;
  ServicesViewSetup setup;
  setup.commands = &commands;
  setup.mainWindow = &owner;
  // Records the directory instead of transferring anything, so the test sees both whether the
  // command ran and what it was given.
  setup.transferSupportFiles = [&](const std::string& directory) {
    transferred.push_back(directory);
  };
  CRZDView& view = MakeView(setup);
  view.OnInitialUpdate();
  view.SetStateOfAllRows(true);
  view.OnListClick();
  view.OnConfigureJava();
  // Once for each selected row, in row order (the last listed first).
  const fs::path agents(document_.directories.rzd);
  // The log is read straight after the command with no events pumped, so OnConfigureJava must have
  // waited for both runs of the tool.
  EXPECT_EQ(Read(agents / "switch.log"),
            "-f " + (agents / "sw2.txt").string() + "\n-f " + (agents / "sw1.txt").string() + "\n")
      << LogText();

  // The viewer beside the program: off without it, on once it is there, waited for.
  emit view.ContextMenu()->aboutToShow();
  commands.UpdateAll();
  EXPECT_FALSE(commands.Action(svcshell::kCmdViewRunningProcesses)->isEnabled());
  const fs::path ran = root_ / "viewer.txt";
  // The script sleeps before it writes, so the read right after the command succeeds only if the
  // view waited for the viewer to end. Writing "$0" records the path it was started by, which must
  // be the absolute one beside the program.
  Executable(program_ / "qvrviewer",
             "#!/bin/sh\nsleep 0.2\necho \"$0\" > '" + ran.string() + "'\n");
  commands.UpdateAll();
  EXPECT_TRUE(commands.Action(svcshell::kCmdViewRunningProcesses)->isEnabled());
  view.OnViewRunningProcesses();
  EXPECT_EQ(Read(ran), (program_ / "qvrviewer").string() + "\n");
  // The support-file transfer only once the portal server directory exists.
  document_.directories.cindrax = (home_ / "CINDRAX").string();
  commands.UpdateAll();
  EXPECT_FALSE(commands.Action(svcshell::kCmdFtpSupportFiles)->isEnabled());
  // Called directly although its action is disabled, which shows that the handler checks for the
  // directory itself and does not rely on the menu.
  view.OnFtpSupportFiles();
  EXPECT_TRUE(transferred.empty());
  // Directory both creates the directory and enters it in the install directories, so the same two
  // steps as before now enable the command and hand over this path.
  const std::string portal = Directory(&svcbase::InstallDirectories::cindrax, "CINDRAX");
  commands.UpdateAll();
  EXPECT_TRUE(commands.Action(svcshell::kCmdFtpSupportFiles)->isEnabled());
  view.OnFtpSupportFiles();
  EXPECT_EQ(transferred, std::vector<std::string>{portal});
  EXPECT_FALSE(qgui_testing::Screenshot(&view, "services_view_commands").empty());
}

// The two commands that open another room's dialog: Configure Java App opens dialog 114 for
// the first selected Java application, Set Network Interface dialog 129.
TEST_F(ServicesEventsTest, ConfigureJavaAppAndSetNetworkInterfaceOpenTheirDialogs) {
  Directory(&svcbase::InstallDirectories::rzd, "RZD");
  const std::string client = Directory(&svcbase::InstallDirectories::cindral, "CINDRAL");
  Descriptor(client, "xyzapp.ini",
             Identity("XYZ", "Java_east", "Java Application", "V120") +
                 "[Java Runtime File]\nxyzrt.txt\n");
  Descriptor(client, "xyzrt.txt", "-DORBagentAddr=javahost\n-DORBagentPort=1921\n");
  ServicesViewSetup setup;
  setup.constructors = svcshellview_testing::AllConstructors();
  // Set after AllConstructors, whose assignment replaces the whole set; in the other order the
  // constructor that carries the dialog would be lost.
  setup.constructors.javaApp = svcagents::JavaAppConstructor(svcjavaview::AppInstanceDialog());
  CRZDView& view = MakeView(setup);
  view.OnInitialUpdate();
  Select(view, "Java Application");
  bool shown = false;
  // The answer is arranged before the command, because the command blocks in the modal dialog.
  // Rejecting it there is what lets OnConfigureJavaApp return.
  qgui_testing::AnswerModalOfType<svcbrowserview::CAppInstanceView>(
      [&](svcbrowserview::CAppInstanceView* dialog) {
        shown = true;
        EXPECT_FALSE(qgui_testing::Screenshot(dialog, "java_app_dialog").empty());
        dialog->reject();
      });
  view.OnConfigureJavaApp();
  EXPECT_TRUE(shown) << LogText();

  // Cleared so that the second check cannot pass on the first dialog's result.
  shown = false;
  qgui_testing::AnswerModalOfType<svccomponentsview::CSetNetworkDlg>(
      [&](svccomponentsview::CSetNetworkDlg* dialog) {
        shown = true;
        EXPECT_FALSE(qgui_testing::Screenshot(dialog, "network_interface_dialog").empty());
        dialog->reject();
      });
  view.OnSetNetworkInterface();
  EXPECT_TRUE(shown);
}

}  // namespace
