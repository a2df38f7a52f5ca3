// End to end in a test home: seeding runs with the console tool double in three install
// directories, the server's service a recording test service, the data server program a
// double. Batch runs (the service started when stopped; without upgrade the data server
// program started for the run and ended after it), an interactive run through a recording
// display (the files chosen, the summary, the recycle after a "QXADVISOR" file), and the
// seeding of a server on another machine through the service worker's table, whose values
// reach the tool's environment block only.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "qsvc/service_control.h"
#include "seed_fixture.h"
#include "svcbase/config_app.h"
#include "svccomponents/service_nt.h"
#include "svccomponents/service_thread.h"
#include "svcseed/nonres_malvo_object.h"
#include "svcseed/seed_report.h"
#include "svcseed/seed_support.h"

namespace {

namespace fs = std::filesystem;
using svcseed_testing::RecordingUi;
using svcseed_testing::SeedCase;

// All tests of the class share this one service name, so each has to leave the service stopped for
// the next.
constexpr char kService[] = "svc_seed_qhb";

// A file that does not exist gives no lines. The tests rely on it: a service that was not started
// has no record, and that reads as no events.
std::vector<std::string> Lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Holds three install directories that differ in the age of their tool and of their copy of
// "qdup.sql", so the record of the runs shows which copy was chosen.
class SeedingPeer : public SeedCase {
 protected:
  void SetUp() override {
    SeedCase::SetUp();
    setenv("QSVC_ACCOUNTS", (root_ / "accounts").c_str(), 1);
    setenv("QSVC_LOGON_RIGHTS", (root_ / "rights").c_str(), 1);
    // Both programs are named by the environment. Checking them here gives a clear message in
    // place of a failing copy further down.
    for (const char* name : {"TEST_SERVICE_PROGRAM", "QLBMAIN_DOUBLE"}) {
      const char* path = std::getenv(name);
      ASSERT_TRUE(path != nullptr && fs::exists(path)) << name << " names no program";
    }
    portal_ = root_ / "portal";
    client_ = root_ / "client";
    bin_ = server_ / "bin";
    fs::create_directories(bin_);
    fs::create_directories(portal_);
    fs::create_directories(client_);
    fs::copy_file(std::getenv("TEST_SERVICE_PROGRAM"), bin_ / "test_service");
    fs::copy_file(std::getenv("QLBMAIN_DOUBLE"), bin_ / "qlbmain");
    serviceRecord_ = root_ / "service.record";
    mainRecord_ = root_ / "qlbmain.record";
    setenv("QLBMAIN_DOUBLE_RECORD", mainRecord_.c_str(), 1);
    // The service is created for start on demand, so each test finds it stopped and every "start"
    // in its record comes from the seeding.
    ASSERT_EQ(qsvc::Create(kService, "Seed server",
                           (bin_ / "test_service").string() + " " + kService + " " +
                               serviceRecord_.string() + " run",
                           qsvc::kStartDemand),
              0u);
    WriteDescriptor();
    SetText("QRP_PORTS", "1918");
    SetText("QRP_FAMILIES", "IP.PIPE PORT:1918");
    SetText("MALVO_NODEID", "HUB_SEED");
    // Three tools; the desktop client's is the newest.
    InstallTool(server_, 1700000000);
    InstallTool(portal_, 1700000100);
    // This tool lies in a subdirectory of the client directory, so a run with it is recognized by
    // "MSVCBIN" in the list of runs.
    InstallTool(client_ / "MSVCBIN", 1700000200);
    const std::string ok = "--@ out Total Errors  Encountered: 0\n";
    WriteSeed(server_, "qaa.sql", ok);
    // The three copies are dated 500, 400 and 300 seconds after the common base for server, client
    // and portal, so the server's copy is the one to run while all three directories take part.
    WriteSeed(server_, "qdup.sql", ok, 1700000500);  // the newest copy
    WriteSeed(portal_, "qdup.sql", ok, 1700000300);
    WriteSeed(portal_, "qxx_qps_qps.sql", ok);
    WriteSeed(client_, "qcl.sql", "--@ out  status = 12\n");
    WriteSeed(client_, "qdup.sql", ok, 1700000400);
  }
  // Stopping takes time, so the state is asked for a second time after a pause and the stop is
  // sent again if the service still runs.
  void TearDown() override {
    for (int round = 0; round < 2; ++round) {
      auto status = qsvc::QueryStatus(kService);
      if (status && status->current_state != qsvc::kStopped)
        qsvc::Control(kService, qsvc::kControlStop);
      usleep(100000);
    }
    // Batch and silent mode belong to the whole process and would otherwise carry over into the
    // interactive tests.
    svcbase::SetBatchMode(false);
    svcbase::TheConfigApp().silentMode = false;
    unsetenv("QLBMAIN_DOUBLE_MODE");
    SeedCase::TearDown();
  }

  // Builds the server as the services list would hold it, with the summary kept inside the test
  // tree and the test clock for all waiting. The status is refreshed last, so that it describes
  // the finished object.
  std::unique_ptr<svcmalvo::CMalvoObject> Server(svcmalvo::UpgradeState upgrade = {}) {
    auto server = std::make_unique<svcmalvo::CMalvoObject>(
        std::make_unique<svccomponents::CServiceNT>("", kService, "", "Seed server"));
    // Expected and not asserted, because an assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(server->SetServerDirectory(server_.string()));
    server->SetServicePresent(true);
    server->SetUpgrade(std::move(upgrade));
    server->SetSummaryDirectory(root_.string());
    server->SetSeedClock(std::make_shared<const svcseed::SeedClock>(svcseed_testing::TestClock()));
    server->RefreshStatus();
    return server;
  }
  // The object for another machine as the worker's table makes it, this machine's program
  // directory and summary those of the test.
  std::unique_ptr<svcseed::CNonResMalvoObject> MakeRemote(
      const svccomponents::SupportDirectories& directories, int mode) const {
    // The name and the protocols are still empty here; the connect hook fills them in before the
    // tool runs.
    auto object = std::make_unique<svcseed::CNonResMalvoObject>(
        static_cast<unsigned>(mode), directories.malvo, directories.cindrax, directories.rzb,
        svcmalvo::UpgradeState{}, (root_ / "program").string());
    object->SetSummaryDirectory(root_.string());
    return object;
  }
  svcmalvo::CMalvoObject::SeedArguments Arguments(unsigned mode = 3) const {
    svcmalvo::CMalvoObject::SeedArguments arguments;
    arguments.serverDirectory = server_.string();
    arguments.portalDirectory = portal_.string();
    arguments.clientDirectory = client_.string();
    arguments.longWait = 0;
    arguments.mode = mode;
    return arguments;
  }
  // "<seed file> <node> <working directory>" of each run, in order.
  std::vector<std::string> Runs() const {
    // Each text begins with the name of the directory the tool was started from, ahead of the
    // three parts named above. An example is "MSVCBIN qaa.sql HUB_SEED server".
    std::vector<std::string> runs;
    for (const auto& record : Records())
      runs.push_back(fs::path(record.args.at(0)).parent_path().filename().string() + " " +
                     record.args.at(1) + " " + record.args.at(2) + " " +
                     fs::path(record.cwd).filename().string());
    return runs;
  }
  // Keeps the first word of each line, such as "start", and drops what follows it, which changes
  // from run to run.
  std::vector<std::string> ServiceEvents() const {
    std::vector<std::string> events;
    for (const std::string& line : Lines(serviceRecord_))
      events.push_back(line.substr(0, line.find(' ')));
    return events;
  }

  fs::path portal_, client_, bin_, serviceRecord_, mainRecord_;
};

TEST_F(SeedingPeer, BatchStartsTheStoppedServiceAndRunsTheFilesInOrderWithTheNewestTool) {
  svcbase::SetBatchMode(true);
  svcbase::TheConfigApp().silentMode = true;
  auto server = Server({true, "20261201"});  // an upgrade starts the service
  // The start expected below proves something only if the service is stopped at this point.
  ASSERT_FALSE(server->IsStarted());
  RecordingUi ui;
  server->Seed(Arguments(), ui);
  // The streamed part is evaluated only when the check fails, that is when there is a first
  // element to show. In batch mode no message, question or summary may appear.
  EXPECT_TRUE(ui.shown.empty()) << ui.shown.front();
  EXPECT_EQ(ServiceEvents(), std::vector<std::string>{"start"});
  // Portal server, server, desktop client; "qdup.sql" only where newest; the desktop
  // client's tool; each in its data directory with the server's node.
  const std::vector<std::string> expected = {
      "MSVCBIN qxx_qps_qps.sql HUB_SEED portal", "MSVCBIN qaa.sql HUB_SEED server",
      "MSVCBIN qdup.sql HUB_SEED server", "MSVCBIN qcl.sql HUB_SEED client"};
  // Six seed files are written and four run: the portal's and the client's older copies of
  // "qdup.sql" fall away.
  EXPECT_EQ(Runs(), expected);
  for (const auto& record : Records()) {
    EXPECT_EQ(record.env.at("SQLLIB"), "SQLLIB");
    EXPECT_EQ(record.env.at("QRP_PORTS"), "1918");
    EXPECT_EQ(record.env.at("MALVO_NODEID"), "HUB_SEED");
  }
  const std::string summary = FileText(root_ / "logs" / "Malvoseed.log");
  EXPECT_NE(
      summary.find(portal_.string() + "/sqllib/qxx_qps_qps.sql\ncompleted successfully, rc=0"),
      std::string::npos)
      << summary;
  EXPECT_NE(summary.find(client_.string() + "/sqllib/qcl.sql\ndid not complete, rc=12\n"),
            std::string::npos)
      << summary;
  EXPECT_EQ(Mode(root_ / "logs" / "Malvoseed.log"), "600");
  EXPECT_EQ(Mode(client_ / "logs" / "seedqcl.log"), "600");
  EXPECT_FALSE(fs::exists(mainRecord_)) << "the data server program is not started";
}

TEST_F(SeedingPeer, BatchWithoutTheServiceStartsTheDataServerProgramAndEndsIt) {
  svcbase::SetBatchMode(true);
  auto server = Server();
  RecordingUi ui;
  server->Seed(Arguments(1), ui);
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(ServiceEvents().empty()) << "the service stays stopped";
  const std::vector<std::string> main = Lines(mainRecord_);
  // The first and the last line are read below, so at least two have to be there.
  ASSERT_GE(main.size(), 2u);
  std::istringstream start(main.front());
  std::string word, cwd;
  pid_t pid = 0;
  // The record's first line is "start", the process id and the working directory; the id is
  // compared again with the closing line.
  start >> word >> pid >> cwd;
  EXPECT_EQ(word, "start");
  EXPECT_EQ(fs::path(cwd), fs::canonical(bin_));
  EXPECT_NE(std::find(main.begin(), main.end(), "env QRP_PORTS=1918"), main.end());
  EXPECT_EQ(main.back(), "stop " + std::to_string(pid)) << "ended after the run";
  // Signal 0 is not delivered, it only asks whether the process exists. A process that has ended
  // but was not waited for would still answer, so this also shows that it was collected.
  EXPECT_NE(kill(pid, 0), 0);
  EXPECT_EQ(Runs().size(), 3u) << "qaa, qdup and qcl; mode 1 takes no portal file";
}

TEST_F(SeedingPeer, BatchEndsWhenTheDataServerProgramDoesNotStay) {
  svcbase::SetBatchMode(true);
  // Makes the double leave right after its start. The seeding has to notice this before the first
  // tool run, since without a data server the seed files have nothing to work on.
  setenv("QLBMAIN_DOUBLE_MODE", "exit", 1);
  auto server = Server();
  RecordingUi ui;
  server->Seed(Arguments(), ui);
  EXPECT_TRUE(Records().empty());
  EXPECT_NE(LogText().find("the server program failed to start"), std::string::npos);
  // The summary is not even created, so its absence tells an abandoned run from one that had
  // failures.
  EXPECT_FALSE(fs::exists(root_ / "logs" / "Malvoseed.log"));
}

TEST_F(SeedingPeer, InteractiveChoiceSummaryAndRecycleAfterAnAdvisorFile) {
  // The first line carries the word the advisor check looks for, the second makes the run succeed.
  WriteSeed(server_, "qad.sql",
            "INSERT INTO T VALUES('QXADVISOR');\n"
            "--@ out Total Errors  Encountered: 0\n");
  for (bool yes : {false, true}) {
    // Both records are removed so that the counts below belong to this round alone.
    fs::remove(serviceRecord_);
    fs::remove(record_);
    auto server = Server();
    RecordingUi ui;
    ui.answerYes = yes;
    // The user keeps the server's "qad.sql" and the client's "qcl.sql".
    ui.choose = [](svcseed::SeedLists& lists) {
      // Index 0 is the server, 1 the portal server and 2 the desktop client. What is left in the
      // lists on return is what runs.
      lists[0] = {"qad.sql"};
      lists[1].clear();
      lists[2] = {"qcl.sql"};
    };
    server->Seed(Arguments(1), ui);
    // The offer was copied before the choice changed the lists. "qdup.sql" is offered for the
    // server but not for the client, so older copies are dropped before the user sees the lists.
    EXPECT_EQ(ui.offered[0], (std::vector<std::string>{"qaa.sql", "qad.sql", "qdup.sql"}));
    EXPECT_EQ(ui.offered[2], std::vector<std::string>{"qcl.sql"});
    const std::vector<std::string> shown = {std::string("select") + svcseed::kAddCaption,
                                            "summary Application support addition complete",
                                            std::string("ask ") + svcseed::kRecycleQuestion};
    // The order matters: the question about the recycle follows the summary, when all runs are
    // finished.
    EXPECT_EQ(ui.shown, shown);
    EXPECT_EQ(ui.summaryPath, (root_ / "logs" / "Malvoseed.log").string());
    EXPECT_EQ(Runs().size(), 2u);
    // The interactive run starts the stopped service in either case; answering yes adds a stop and
    // a second start.
    const std::vector<std::string> events = yes ? std::vector<std::string>{"start", "stop", "start"}
                                                : std::vector<std::string>{"start"};
    EXPECT_EQ(ServiceEvents(), events) << (yes ? "recycled" : "not recycled");
    // The next round expects a "start" of its own, so the service must really be down first. The
    // wait is at most 100 times 20 ms, two seconds.
    qsvc::Control(kService, qsvc::kControlStop);
    for (int i = 0; i < 100 && qsvc::QueryStatus(kService)->current_state != qsvc::kStopped; ++i)
      usleep(20000);
  }
}

TEST_F(SeedingPeer, CancelledChoiceRunsNothing) {
  auto server = Server();
  RecordingUi ui;
  ui.selectOk = false;
  server->Seed(Arguments(), ui);
  EXPECT_TRUE(Records().empty());
  // The one entry is the selection itself; neither a summary nor the recycle question follows a
  // cancelled choice.
  EXPECT_EQ(ui.shown.size(), 1u);
}

TEST_F(SeedingPeer, AnotherMachineThroughTheWorkersTableLeavesNoValuesBehind) {
  // Without this version file the remote object would take no server directory, and "qaa.sql"
  // would not run.
  fs::create_directories(root_ / "program" / "ver");
  std::ofstream(root_ / "program" / "ver" / "QHBWIMALVO.ver") << "1\n";
  auto ui = std::make_shared<RecordingUi>();
  int connections = 0;
  svcseed::SupportHooks hooks;
  hooks.ui = ui;
  // Dialog 137 and 145 as their user fills them.
  hooks.connect = [&](svcseed::CNonResMalvoObject& object) {
    ++connections;
    auto& settings = object.GetSettings();
    settings.SetValue(svcbase::kMalvoName, "HUB_FAR");
    settings.SetValue(svcbase::kMalvoProtocol1, "IP.PIPE");
    settings.SetValue(svcbase::kMalvoIpPipeHost, "10.1.2.3");
    settings.SetValue(svcbase::kMalvoIpPipePort, "1918");
    return true;
  };
  hooks.makeRemote = [this](const svccomponents::SupportDirectories& directories, int mode) {
    return MakeRemote(directories, mode);
  };
  const svccomponents::ApplicationSupport support = svcseed::MakeApplicationSupport(hooks);
  svccomponents::SupportDirectories directories;
  directories.malvo = server_.string();
  directories.cindrax = portal_.string();
  directories.rzb = client_.string();
  support.seedRemote(directories, 1);
  // The connection data is asked for once for the whole seeding, not once for each file or
  // directory.
  EXPECT_EQ(connections, 1);
  // These are qaa and qdup from the server directory and qcl from the client's.
  ASSERT_EQ(Runs().size(), 3u);
  for (const auto& record : Records()) {
    EXPECT_EQ(record.args.at(2), "HUB_FAR");
    EXPECT_EQ(record.env.at("QTR_TRANSPORT"),
              "IP.PIPE PORT:1918 IP use:n SNA use:n IP.SPIPE use:n");
    EXPECT_EQ(record.env.at("JQ_MALVOLIST"), "IP.PIPE:#10.1.2.3");
    EXPECT_EQ(record.env.at("MALVO_NODEID"), "HUB_FAR");
    // Only the file name is compared, because the site file is written into the data directory of
    // each run. The checks below find one in the server's directory and one in the client's.
    EXPECT_EQ(fs::path(record.env.at("QRP_GLBSITES")).filename(), "glb_qlb.txt");
  }
  EXPECT_EQ(FileText(server_ / "glb_qlb.txt"), "IP.PIPE:#10.1.2.3");
  EXPECT_EQ(Mode(client_ / "glb_qlb.txt"), "600");
  EXPECT_NE(
      FileText(root_ / "logs" / "Malvoseed.log")
          .find("\nAddition of application support for component: qaa\ncompleted with rc: 0\n"),
      std::string::npos);
  EXPECT_EQ(ui->shown.back(), "summary Application support addition complete");
  for (const char* name :
       {"QRP_GLBSITES", "QTR_TRANSPORT", "MALVO_NODEID", "JQ_MALVOLIST", "SQLLIB"})
    EXPECT_EQ(std::getenv(name), nullptr) << name;
  // A local seeding afterwards sees the local server's values alone.
  fs::remove(record_);
  // The local seeding goes through the same table and process right after the remote one, so a
  // value that had been put into the process environment would show up in these records.
  auto server = Server();
  support.seedLocal(*server, directories, {}, 0, 1);
  ASSERT_FALSE(Records().empty());
  for (const auto& record : Records()) {
    EXPECT_EQ(record.env.count("JQ_MALVOLIST"), 0u);
    EXPECT_EQ(record.env.count("QTR_TRANSPORT"), 0u);
    EXPECT_EQ(record.env.at("MALVO_NODEID"), "HUB_SEED");
    EXPECT_EQ(record.args.at(2), "HUB_SEED");
  }
}

// The services view with the server in its one row; its GUI thread is the test's own
// thread, which runs the calls the worker queues until the reply arrives.
class OneRowView : public svccomponents::ServiceThreadView {
 public:
  OneRowView(svccomponents::CServiceConfigObject* server, svccomponents::SupportDirectories dirs)
      : server_(server), dirs_(std::move(dirs)) {}
  // Called by the worker: queues the call and blocks until Serve has run it and taken it out. The
  // waiting keeps the caller's function alive, which is why a pointer is enough, and the address
  // tells this call from others.
  void RunOnGuiThread(const std::function<void()>& call) override {
    std::unique_lock<std::mutex> hold(lock_);
    calls_.push_back(&call);
    changed_.notify_all();
    changed_.wait(hold,
                  [&] { return std::find(calls_.begin(), calls_.end(), &call) == calls_.end(); });
  }
  const std::atomic<bool>& BusyFlag() const override { return busy_; }
  int RowCount() const override { return 1; }
  bool IsRowSelected(int) const override { return true; }
  svccomponents::CServiceConfigObject* RowComponent(int) const override { return server_; }
  void SetRowStatus(int, const std::string& text) override { statuses.push_back(text); }
  void UpdateListItem(int) override {}
  svccomponents::SupportDirectories Directories() const override { return dirs_; }
  bool AddingSupport() const override { return true; }
  void FocusMainWindow() override {}
  // Answers yes to every box, so a question asked before the seeding does not stop it.
  bool ShowMessage(const std::string& text, svccomponents::ThreadBox) override {
    boxes.push_back(text);
    return true;
  }
  // Wakes Serve even when no call is queued; otherwise it would wait on after the worker has
  // finished.
  void PostReply() override {
    std::lock_guard<std::mutex> hold(lock_);
    replied_ = true;
    changed_.notify_all();
  }
  // Runs the queued calls on this thread until the reply is posted.
  void Serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [&] { return replied_ || !calls_.empty(); });
      // Calls still queued are run before returning, even if the reply is already there, so no
      // worker is left waiting.
      if (calls_.empty() && replied_) return;
      const std::function<void()>* call = calls_.front();
      // The lock is released while the call runs, since the call may itself come back to this
      // view, and PostReply takes the same lock.
      hold.unlock();
      (*call)();
      hold.lock();
      // The entry is removed after the call has returned, because its absence is the signal that
      // frees the worker. New calls are added at the end, so the first entry is still the one just
      // run.
      calls_.erase(calls_.begin());
      changed_.notify_all();
    }
  }
  std::vector<std::string> statuses;
  std::vector<std::string> boxes;

 private:
  svccomponents::CServiceConfigObject* server_;
  svccomponents::SupportDirectories dirs_;
  std::atomic<bool> busy_{true};
  std::mutex lock_;
  std::condition_variable changed_;
  // The pointers are borrowed from callers that are blocked in RunOnGuiThread; an entry must not
  // outlive its call.
  std::vector<const std::function<void()>*> calls_;
  bool replied_ = false;
};

TEST_F(SeedingPeer, TheServiceWorkerRunsBothSeedingsThroughItsTable) {
  auto ui = std::make_shared<RecordingUi>();
  svcseed::SupportHooks hooks;
  hooks.ui = ui;
  hooks.connect = [](svcseed::CNonResMalvoObject& object) {
    object.GetSettings().SetValue(svcbase::kMalvoName, "HUB_FAR");
    object.GetSettings().SetValue(svcbase::kMalvoProtocol1, "IP.PIPE");
    return true;
  };
  hooks.makeRemote = [this](const svccomponents::SupportDirectories& directories, int mode) {
    return MakeRemote(directories, mode);
  };
  auto server = Server();
  svccomponents::SupportDirectories directories;
  directories.malvo = server_.string();
  directories.cindrax = portal_.string();
  directories.rzb = client_.string();
  size_t viewBoxes = 0;
  for (uint32_t request :
       {svccomponents::kRequestSupportLocal, svccomponents::kRequestSupportRemote}) {
    // Each request gets a view of its own, as the reply flag is not reset and would let a second
    // Serve return at once.
    OneRowView view(server.get(), directories);
    svccomponents::CServiceThread worker(view, svcseed::MakeApplicationSupport(hooks));
    ASSERT_TRUE(worker.Post(request, 1));
    // Serving has to come before the join: the worker blocks until its calls have run on this
    // thread, and joining first would leave both waiting for each other.
    view.Serve();
    // Once the worker has ended, its messages can be read without the lock.
    worker.Join();
    viewBoxes += view.boxes.size();
  }
  // The local run: every file with the server's node; the remote one: the portal's and the
  // client's files (this machine has no server version file) with the other server's name.
  std::vector<std::string> nodes;
  for (const auto& record : Records()) nodes.push_back(record.args.at(1) + " " + record.args.at(2));
  // In the remote half the server directory is not adopted, so its copy of "qdup.sql" no longer
  // competes and the client's, dated 400 against the portal's 300, becomes the newest and runs
  // after "qcl.sql".
  const std::vector<std::string> expected = {"qaa.sql HUB_SEED", "qdup.sql HUB_SEED",
                                             "qcl.sql HUB_SEED", "qcl.sql HUB_FAR",
                                             "qdup.sql HUB_FAR"};
  EXPECT_EQ(nodes, expected);
  EXPECT_EQ(std::count(ui->shown.begin(), ui->shown.end(),
                       "summary Application support addition complete"),
            2);
  EXPECT_EQ(viewBoxes, 1u) << "the remote request asks first";
}

}  // namespace
