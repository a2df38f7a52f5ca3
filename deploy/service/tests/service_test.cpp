// The deploy service driven through its request and status tables: refusals read from
// the returned rows, the recorded exit code of an install, and queued start, stop and
// restart tasks running the installer tool's double.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "deploy_table_fixture.h"
#include "qpl/deploy_service.h"
#include "service_internal.h"

namespace agenttest {
namespace {

namespace fs = std::filesystem;
using qpl_service::Narrow;

class DeployService : public DeployTableFixture {
 protected:
  static fs::path Root() {
    static const fs::path root = TestDir("deploy_service");
    return root;
  }
  static fs::path Home() { return Root() / "home"; }
  static fs::path Depot() { return Root() / "depot"; }
  static fs::path ToolLog() { return Root() / "qvrcli.log"; }

  void SetUp() override {
    DeployTableFixture::SetUp();
    static const bool prepared = [] {
      fs::create_directories(Home() / "INSTALLMOVANTA" / "Batch");
      fs::create_directories(Depot());
      const char* tool = getenv("QVRCLI_DOUBLE");
      if (tool == nullptr || !fs::exists(tool)) return false;
      fs::copy_file(tool, Home() / "INSTALLMOVANTA" / "Batch" / "qvrcli",
                    fs::copy_options::overwrite_existing);
      setenv("QUENDAL_HOME", Home().c_str(), 1);
      setenv("MOVANTADEPLOY_AGENTDEPOT", Depot().c_str(), 1);
      setenv("QVRCLI_DOUBLE_LOG", ToolLog().c_str(), 1);
      SetDeployWaitsForTest(0, 0);
      return Initialize_Quendal_Home() != nullptr;
    }();
    ASSERT_TRUE(prepared) << "the installer tool's double (QVRCLI_DOUBLE) is needed";
    unsetenv("QVRCLI_DOUBLE_EXIT");
    unsetenv("QVRCLI_DOUBLE_EXIT_haltprobe");
    unsetenv("QVRCLI_DOUBLE_EXIT_launchprobe");
    // Each test has its own server connection: the tables register with it.
    ASSERT_EQ(qpl_service::registerRequestTable(), 0u);
    ASSERT_EQ(qpl_service::registerStatusTable(), 0u);
    qpl_service::qpl_task_mgr_init();
    ASSERT_TRUE(qpl_service::TaskManagerStarted());
    std::ofstream(ToolLog(), std::ios::trunc).close();
  }

  std::string Tool() const { return (Home() / "INSTALLMOVANTA" / "Batch" / "qvrcli").string(); }
};

TEST_F(DeployService, RefusedRequestsAnswerInTheirRowAndQueueNothing) {
  const uint32_t watch = WatchStatus();
  const struct Case {
    std::vector<Threshold> values;
    int32_t retval;
    const char* retmsgid;
    const char* retmsgparm;
  } cases[] = {
      {{{IntfEQ, "TRANSID", "T1"}}, 1001, "QPL1001E", ""},
      {{{IntfEQ, "COMMAND", "START"}}, 1002, "QPL1002E", ""},
      {{}, 1002, "QPL1002E", ""},
      {{{IntfEQ, "COMMAND", "START"}, {IntfEQ, "TRANSID", "T1"}}, 1003, "QPL1003E", ""},
      {{{IntfEQ, "COMMAND", "INSTALL"}, {IntfEQ, "TRANSID", "T1"}, {IntfEQ, "PRODUCT", "xx"}},
       1004,
       "QPL1004E",
       ""},
      {{{IntfEQ, "COMMAND", "INSTALL"},
        {IntfEQ, "TRANSID", "T1"},
        {IntfEQ, "PRODUCT", "xx"},
        {IntfEQ, "CONTEXT", "c"}},
       1029,
       "QPL1029E",
       ""},
      {{{IntfEQ, "COMMAND", "REMOVEINSTANCE"},
        {IntfEQ, "TRANSID", "T1"},
        {IntfEQ, "PRODUCT", "xx"}},
       1005,
       "QPL1005E",
       ""},
      {{{IntfEQ, "COMMAND", "FOO"}, {IntfEQ, "TRANSID", "T1"}}, 1006, "QPL1006E", "FOO"},
      {{{IntfEQ, "COMMAND", "start"}, {IntfEQ, "TRANSID", "T1"}, {IntfEQ, "PRODUCT", "xx"}},
       1006,
       "QPL1006E",
       "start"},
      {{{IntfEQ, "COMMAND", "REMOVEINSTANCE"},
        {IntfEQ, "TRANSID", "T1"},
        {IntfEQ, "PRODUCT", "Av"}},
       1006,
       "QPL1006E",
       "REMOVEINSTANCE"},
      {{{IntfEQ, "COMMAND", "SETCONFIG"}, {IntfEQ, "TRANSID", "T1"}, {IntfEQ, "PRODUCT", "xx"}},
       1004,
       "QPL1004E",
       ""},
      // Values that would reach a path or the installer tool's command line.
      {{{IntfEQ, "COMMAND", "START"}, {IntfEQ, "TRANSID", "T1"}, {IntfEQ, "PRODUCT", "a/"}},
       1003,
       "QPL1003E",
       ""},
      {{{IntfEQ, "COMMAND", "START"}, {IntfEQ, "TRANSID", "T1"}, {IntfEQ, "PRODUCT", "xxx"}},
       1003,
       "QPL1003E",
       ""},
      {{{IntfEQ, "COMMAND", "START"},
        {IntfEQ, "TRANSID", "T1"},
        {IntfEQ, "PRODUCT", "xx"},
        {IntfEQ, "TARGETMSN", "a b"}},
       1005,
       "QPL1005E",
       ""},
      {{{IntfEQ, "COMMAND", "STOP"},
        {IntfEQ, "TRANSID", "T1"},
        {IntfEQ, "PRODUCT", "xx"},
        {IntfEQ, "TARGETMSN", "../x"}},
       1005,
       "QPL1005E",
       ""},
      {{{IntfEQ, "COMMAND", "INSTALL"},
        {IntfEQ, "TRANSID", "T1"},
        {IntfEQ, "PRODUCT", "xx"},
        {IntfEQ, "CONTEXT", "c"},
        {IntfEQ, "VERSION", "1;id"}},
       1029,
       "QPL1029E",
       ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const Threshold& t : c.values) shown += std::string(t.column) + "=" + t.value + " ";
    Answer a = Request(c.values);
    EXPECT_EQ(a.retval, c.retval) << shown;
    EXPECT_EQ(a.retmsgid, c.retmsgid) << shown;
    EXPECT_EQ(a.retmsgparm, c.retmsgparm) << shown;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ReadAll(ToolLog()), "") << "a refused request runs nothing";
  for (const auto& s : server.Samples())
    EXPECT_NE(s.proxyRequestId, watch) << "and reports no status";
}

TEST_F(DeployService, CompleteInstallReadsTheRecordedExitCode) {
  const std::string path = Depot().string() + "/rc.txt";
  const struct {
    const char* content;  // null: no file
    int32_t retval;
    std::string retmsgparm;
  } cases[] = {{"0 \n", 0, ""},
               {"1603", 1031, path + ",1603"},
               {nullptr, 1031, path + ",NOTFOUND"},
               {"abc", 1031, path + ",abc"}};
  for (const auto& c : cases) {
    fs::remove(path);
    if (c.content != nullptr) std::ofstream(path) << c.content;
    Answer a = Request({{IntfEQ, "COMMAND", "COMPLETE_INSTALL"}, {IntfEQ, "TRANSID", "T9"}});
    EXPECT_EQ(a.retval, c.retval) << (c.content ? c.content : "(none)");
    EXPECT_EQ(a.retmsgparm, c.retmsgparm) << (c.content ? c.content : "(none)");
    EXPECT_EQ(a.retmsgid, c.retval == 0 ? "" : "QPL1031E");
    if (c.content != nullptr) EXPECT_TRUE(fs::exists(path)) << "the file stays";
  }
}

TEST_F(DeployService, QueuedStartAnswersAtOnceAndReportsItsOutcome) {
  const uint32_t watch = WatchStatus();
  const std::string transid(60, 'T');
  Answer queued = Request({{IntfEQ, "COMMAND", "START"},
                           {IntfEQ, "TRANSID", transid.c_str()},
                           {IntfEQ, "PRODUCT", "xx"},
                           {IntfEQ, "OPTIONAL", "INSTANCE"},
                           {IntfEQ, "TARGETMSN", "inst1"}});
  EXPECT_EQ(queued.retval, 0);
  EXPECT_EQ(queued.retmsgid, "");
  std::vector<Answer> rows = StatusRows(watch, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].retval, 0);
  EXPECT_EQ(rows[0].transid, transid);
  EXPECT_EQ(rows[0].targetmsn, "inst1");
  EXPECT_EQ(ReadAll(ToolLog()), "[-launchprobe][-aqxx][-iinst1] mark=\n");

  setenv("QVRCLI_DOUBLE_EXIT", "3", 1);
  Request({{IntfEQ, "COMMAND", "START"},
           {IntfEQ, "TRANSID", "T2"},
           {IntfEQ, "PRODUCT", "xx"},
           {IntfEQ, "OPTIONAL", "INSTANCE"},
           {IntfEQ, "TARGETMSN", "inst1"}});
  rows = StatusRows(watch, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].retval, 1024);
  EXPECT_EQ(rows[1].retmsgid, "QPL1024E");
  EXPECT_EQ(rows[1].retmsgparm, Tool() + "  -launchprobe -aqxx -iinst1");
  EXPECT_EQ(rows[1].transid, "T2");
}

TEST_F(DeployService, QueuedTasksRunOneAtATimeInArrivalOrder) {
  const uint32_t watch = WatchStatus();
  Request({{IntfEQ, "COMMAND", "STOP"}, {IntfEQ, "TRANSID", "A"}, {IntfEQ, "PRODUCT", "xx"}});
  Request({{IntfEQ, "COMMAND", "RESTART"}, {IntfEQ, "TRANSID", "B"}, {IntfEQ, "PRODUCT", "av"}});
  Request({{IntfEQ, "COMMAND", "START"}, {IntfEQ, "TRANSID", "C"}, {IntfEQ, "PRODUCT", "yy"}});
  std::vector<Answer> rows = StatusRows(watch, 3);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].transid, "A");
  EXPECT_EQ(rows[1].transid, "B");
  EXPECT_EQ(rows[2].transid, "C");
  EXPECT_EQ(ReadAll(ToolLog()),
            "[-haltprobe][-aqxx] mark=\n"
            "[-haltprobe][-aqav][-iPrimary] mark=\n"
            "[-launchprobe][-aqav][-iPrimary] mark=\n"
            "[-launchprobe][-aqyy] mark=\n");
}

TEST_F(DeployService, StartAndStopCalledDirectly) {
  setenv("QVRCLI_DOUBLE_MARK", "inherited", 1);
  TaskQueueElem task;
  // A value with a blank stays one argument.
  EXPECT_EQ(launchProbe(QPL::String("xx"), QPL::String("my inst"), &task), TASK_SUCCESS);
  // A failing stop and a succeeding start: the start's result, the stop's message.
  setenv("QVRCLI_DOUBLE_EXIT_haltprobe", "5", 1);
  EXPECT_EQ(relaunchProbe(QPL::String("xx"), QPL::String("i1"), &task), TASK_SUCCESS);
  EXPECT_EQ(Narrow(task.getRetMsgId()), "QPL1024E");
  EXPECT_EQ(Narrow(task.getRetMsgParm()), Tool() + "  -haltprobe -aqxx -ii1");
  // A succeeding stop and a failing start.
  unsetenv("QVRCLI_DOUBLE_EXIT_haltprobe");
  setenv("QVRCLI_DOUBLE_EXIT_launchprobe", "7", 1);
  TaskQueueElem second;
  EXPECT_EQ(relaunchProbe(QPL::String("xx"), QPL::String("i2"), &second), TASK_PROBE_FAILED);
  EXPECT_EQ(Narrow(second.getRetMsgParm()), Tool() + "  -launchprobe -aqxx -ii2");
  EXPECT_EQ(haltProbe(QPL::String("xx"), QPL::String(), nullptr), TASK_SUCCESS)
      << "no record: only the code";
  unsetenv("QVRCLI_DOUBLE_MARK");
  EXPECT_EQ(ReadAll(ToolLog()),
            "[-launchprobe][-aqxx][-imy inst] mark=inherited\n"
            "[-haltprobe][-aqxx][-ii1] mark=inherited\n"
            "[-launchprobe][-aqxx][-ii1] mark=inherited\n"
            "[-haltprobe][-aqxx][-ii2] mark=inherited\n"
            "[-launchprobe][-aqxx][-ii2] mark=inherited\n"
            "[-haltprobe][-aqxx] mark=inherited\n");
  // The tool missing: it cannot be started.
  const fs::path moved = Root() / "qvrcli.moved";
  fs::rename(Tool(), moved);
  TaskQueueElem third;
  EXPECT_EQ(launchProbe(QPL::String("xx"), QPL::String(), &third), TASK_PROBE_NOT_STARTED);
  EXPECT_EQ(Narrow(third.getRetMsgId()), "QPL1025E");
  fs::rename(moved, Tool());
}

// The state dump shows the columns that may carry passwords only by their length.
TEST_F(DeployService, StateDumpShowsContextAndMessageParametersOnlyByLength) {
  const char* file = getenv("QFN_TRACE_FILE");
  ASSERT_NE(file, nullptr);
  const size_t earlier = ReadAll(file).size();  // the file serves every run of the test
  const std::string secret = "dump-pw-4711";
  const std::string context = "INSTANCE=a PASSWORD=" + secret;
  ContextInfo info{next_++, 0};
  ASSERT_EQ(Table("QNHREQT")->AddRequest(Detail(IntfEvent, 0, "", "",
                                                Predicate({{IntfEQ, "COMMAND", "DUMPCMD"},
                                                           {IntfEQ, "TRANSID", "DUMPTRANS"},
                                                           {IntfEQ, "CONTEXT", context.c_str()}})),
                                         &info),
            0);
  vexo* request = vexo::UseHandle(info.agentRequestId);
  ASSERT_NE(request, nullptr);
  request->TakeSample();  // an event request is not sampled by the timer: its row stays
  request->PrintSelf();
  request->Drop();
  const std::string trace = ReadAll(file).substr(earlier);
  EXPECT_NE(trace.find("transid=\"DUMPTRANS"), std::string::npos) << "the dump was written";
  EXPECT_NE(trace.find("context=(" + std::to_string(context.size()) + " characters)"),
            std::string::npos);
  EXPECT_NE(trace.find("retmsgparm=(7 characters)"), std::string::npos)
      << "DUMPCMD, the refused command";
  EXPECT_EQ(trace.find(secret), std::string::npos);
}

// The host may end while tasks wait and one runs: the queue outlives every static
// destructor, so the process ends cleanly under the sanitizers (the test's exit status).
TEST_F(DeployService, TheHostMayExitWithTasksQueued) {
  SetDeployWaitsForTest(2000, 0);
  for (const char* transid : {"Q1", "Q2", "Q3", "Q4"})
    EXPECT_EQ(
        Request(
            {{IntfEQ, "COMMAND", "START"}, {IntfEQ, "TRANSID", transid}, {IntfEQ, "PRODUCT", "xx"}})
            .retval,
        0);
  EXPECT_TRUE(WaitUntil([&] { return ReadAll(ToolLog()).size() > 0; })) << "the first task runs";
}

}  // namespace
}  // namespace agenttest
