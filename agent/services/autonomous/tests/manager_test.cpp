// Autonomous operation on the sample path, with NOVEM_AUTONOMOUS_MODE=1,3,N and a server
// connection that fails while the server is "away": which rows are kept, the audit
// records in the operations log, and how the kept rows reach the server afterwards.
#include <fstream>

#include "agent_test.h"
#include "autonomous_manager.h"
#include "qgn/agent_main.h"
#include "qgn/agent_services.h"
#include "qgn/autonomous.h"
#include "qgn/oplog.h"
#include "qgn/predicate.h"

namespace agenttest {
namespace {

// A server connection that can be away: its samples fail then.
class Server : public RecordingManager {
 public:
  const char* CurrentServer() override { return "HUB"; }
  // Only delivered samples are recorded.
  int Sample(DataSample* sample, ContextInfo* context) override {
    return away_ ? 1 : RecordingManager::Sample(sample, context);
  }
  void Away(bool away) { away_ = away; }

 private:
  std::atomic<bool> away_{false};
};

// Thresholds as a server's filter sends them: count pairs of NAME and VALUE.
class Pairs : public Novem_Predicate {
 public:
  explicit Pairs(int count) : count_(count) {}
  int CheckForException(vexo*, char*) override { return 1; }
  int GetFilterInfo(FLT1_FILTERINFO** out) override {
    if (next_ >= 2 * count_) {
      next_ = 0;
      return 63;
    }
    bool name = next_++ % 2 == 0;
    info_ = FLT1_FILTERINFO{};
    info_.version = 300;
    info_.compareOperator = 1;
    info_.columnName = name ? "NAME" : "VALUE";
    info_.dataType = name ? 452 : 456;
    info_.valueLen = name ? 14 : 4;
    info_.value = name ? static_cast<const void*>("threshold-text") : &threshold_;
    *out = &info_;
    return 0;
  }
  int GetFilterInfoForColumn(const char*, FLT1_FILTERINFO**) override { return 2; }
  void ResetFilterIndex() override { next_ = 0; }
  void PrintSelf() override {}
  int BeginSample(int) override { return 0; }
  int EndSample(vexo*) override { return 0; }
  int PrefilterStatus() override { return 0; }
  int Kind() override { return 1; }

 private:
  int count_;
  int next_ = 0;
  int32_t threshold_ = 50;
  FLT1_FILTERINFO info_{};
};

class Autonomous : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VEXO_LOG_PATH", TestDir("autonomous_log").c_str(), 0);
    setenv("VEXO_HIST_DIR", TestDir("autonomous_hist").c_str(), 1);
    RemoteManager::Install(&server);
    // The test samples the requests itself: no timer pass may send one meanwhile.
    while (JQRA_inhibit_timer() <= 0) {
    }
    static FakeManager* table = [] {
      auto* manager = new FakeManager("APP", "AUTTAB", new FakeSource());
      EXPECT_EQ(TableManager::RegisterWithManager(manager), 0);
      Novem_AgentServices()->StartAutonomousMode();
      return manager;
    }();
    table_ = table;
    manager_ = Novem_getAutonomousModeManager();
    ASSERT_NE(manager_, nullptr) << "NOVEM_AUTONOMOUS_MODE=1,3,N starts the manager";
    server.Away(true);
  }
  vexo* Make(_IntfSampleType type, const char* situation, const char* instructions = "",
             Novem_Predicate* thresholds = nullptr) {
    StartDetail d = Detail(type, 3600000, situation, instructions, thresholds);
    ContextInfo context{++proxy_, 0};
    EXPECT_EQ(table_->AddRequest(std::move(d), &context), 0);
    return vexo::UseHandle(context.agentRequestId);
  }
  // One sample of the request with rows of the given values.
  int Send(vexo* r, std::vector<int32_t> values) {
    for (int32_t v : values) r->InsertRow(Encode({"NODE", "alpha", v, 0}).data());
    int status = r->Sample();
    r->ClearCount();
    return status;
  }
  std::vector<int32_t> Sent(uint32_t proxy) {
    std::vector<int32_t> values;
    for (const SentSample& s : server.Samples()) {
      if (s.proxyRequestId != proxy) continue;
      for (const auto& row : s.rows) {
        int32_t v;
        memcpy(&v, row.data() + 48, 4);
        values.push_back(v);
      }
    }
    return values;
  }
  // The texts of the operations log's audit records (their ids, QGNNOVEM005, are kept
  // cut to 10 characters, as for every record; the originator tells them apart).
  static std::vector<std::string> Log() {
    std::vector<std::string> texts;
    std::ifstream in(primary_logfile != nullptr ? primary_logfile : "");
    for (std::string line; std::getline(in, line);) {
      if (line.size() < 291 || line.compare(16, 10, "QGNNOVEM00") != 0 ||
          line.compare(281, 10, "Autonomous") != 0)
        continue;
      std::string text = line.substr(26, 255);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      texts.push_back(text);
    }
    return texts;
  }

  Server& server = *new Server();  // outlives the timer thread
  FakeManager* table_ = nullptr;
  AutonomousSituationManager* manager_ = nullptr;
  uint32_t proxy_ = 500;
};

TEST_F(Autonomous, StartedFromTheSettingWithItsCapability) {
  EXPECT_EQ(manager_->queueSize(), 3);
  EXPECT_FALSE(manager_->dropNewRows());
  EXPECT_EQ(Novem_AutonomousModeRequired(), 1);
  EXPECT_EQ(Novem_QueryCapability(0x4000), 1) << "the registration reports it";
}

TEST_F(Autonomous, EventRowsAreKeptAndArriveOldestFirstBeforeTheCurrentRows) {
  vexo* r = Make(IntfEvent, "ESIT", "", new Pairs(1));
  for (int32_t v = 1; v <= 4; ++v) EXPECT_NE(Send(r, {v}), 0) << "the server is away";
  EXPECT_TRUE(manager_->isAnyDataOnQueue(r));
  EXPECT_EQ(manager_->eventSituationCount(), 1);
  // One audit record per kept set.
  std::vector<std::string> audit = Log();
  ASSERT_EQ(audit.size(), 4u) << ::testing::PrintToString(audit);
  EXPECT_EQ(audit[0],
            "Situation ESIT triggered, Kept_Rows Row_Name[threshold-text] value<alpha> VALUE[50] "
            "value<1>")
      << "the group's and attribute's display names, the column name where the attribute "
         "files have none";

  server.Away(false);
  EXPECT_EQ(Send(r, {5, 6}), 0);
  // At most three sets were kept, the oldest overwritten.
  EXPECT_EQ(Sent(r->ProxyRequest()), (std::vector<int32_t>{2, 3, 4, 5, 6}));
  EXPECT_FALSE(manager_->isAnyDataOnQueue(r));
  EXPECT_TRUE(manager_->noSituationSaved()) << "the delivered entry is gone";
  r->Drop();
}

TEST_F(Autonomous, AuditPairsBeyondOneRecordAreNumbered) {
  vexo* r = Make(IntfEvent, "NSIT", "", new Pairs(8));
  size_t before = Log().size();
  Send(r, {7});
  std::vector<std::string> audit = Log();
  ASSERT_GE(audit.size(), before + 2) << "the pairs need two records";
  const std::string head = "Situation NSIT triggered, Kept_Rows ";
  for (size_t i = before; i < audit.size(); ++i) {
    char number[8];
    snprintf(number, sizeof number, "(%02d) ", static_cast<int>(i - before + 1));
    EXPECT_EQ(audit[i].rfind(head + number, 0), 0u) << audit[i];
    EXPECT_LE(audit[i].size(), 245u);
  }
  server.Away(false);
  Send(r, {});
  r->Drop();
}

TEST_F(Autonomous, SampledSituationKeepsItsFirstTrueSampleUntilItTurnsFalse) {
  vexo* r = Make(IntfException, "SSIT");
  Send(r, {10});
  Send(r, {11});
  EXPECT_EQ(manager_->sampleSituationCount(), 1);
  Send(r, {});
  std::vector<std::string> log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Situation SSIT for APP.AUTTAB reset");
  EXPECT_FALSE(manager_->isAnyDataOnQueue(r));

  // True again while away, then delivered: the first true sample of this spell only.
  Send(r, {12});
  Send(r, {13});
  server.Away(false);
  Send(r, {14});
  EXPECT_EQ(Sent(r->ProxyRequest()), (std::vector<int32_t>{12, 14}));
  r->Drop();
}

TEST_F(Autonomous, HeartbeatZAndHistoryRequestsAreNeverKept) {
  struct Case {
    _IntfSampleType type;
    const char* situation;
    const char* instructions;
  };
  const Case cases[] = {{IntfEvent, "HEARTBEAT_X", ""},
                        {IntfException, "_Z_SIT", ""},
                        {IntfEvent, "HSIT", "HIST(RETAIN(24))"}};
  for (const Case& c : cases) {
    vexo* r = Make(c.type, c.situation, c.instructions);
    Send(r, {1});
    EXPECT_EQ(manager_->locateSituationEntry(r), nullptr) << c.situation;
    EXPECT_FALSE(manager_->isAnyDataOnQueue(r)) << c.situation;
    r->Drop();
  }
  EXPECT_TRUE(manager_->noSituationSaved());
}

// After a registration the exit task waits (at most NOVEM_AUTONOMOUS_EXIT_WAIT seconds)
// for the kept situations' requests to stop, then the scan task delivers the kept event
// rows through the running request.
TEST_F(Autonomous, ReconnectionDeliversKeptEventRowsThroughTheTasks) {
  vexo* r = Make(IntfEvent, "RSIT");
  Send(r, {21});
  Send(r, {22});
  server.Away(false);
  Novem_AgentServices()->AutonomousServerReached();
  ASSERT_TRUE(server.WaitFor(
      [&](const std::vector<SentSample>& samples) {
        for (const SentSample& s : samples)
          if (s.proxyRequestId == r->ProxyRequest() && !s.rows.empty()) return true;
        return false;
      },
      15))
      << "the scan task did not deliver the kept rows";
  EXPECT_EQ(Sent(r->ProxyRequest()), (std::vector<int32_t>{21, 22}));
  EXPECT_TRUE(WaitUntil([&] { return manager_->noSituationSaved(); }));
  EXPECT_TRUE(WaitUntil(
      [&] { return manager_->autonomousState() == AutonomousSituationManager::AutoInitial; }));
  r->Drop();
}

// A request that never stops holds the exit task only until the agent shuts down: the
// tasks end, and the manager can go, though the wait's bound is an hour.
TEST_F(Autonomous, ShutdownEndsTheExitTasksWait) {
  auto own = std::make_unique<AutonomousSituationManager>(1, 3, 0, 3600);
  vexo* r = Make(IntfEvent, "WSIT");
  std::vector<char> row = Encode({"NODE", "alpha", 1, 0});
  ASSERT_EQ(own->addSituationRowData(r, kFakeRowSize, 1, row.data()), 0);
  ASSERT_EQ(own->autonomousState(), AutonomousSituationManager::AutoActive);
  own->SignalExit();
  ASSERT_TRUE(
      WaitUntil([&] { return own->autonomousState() == AutonomousSituationManager::AutoExit; }));
  own->StopTasks();  // returns while the request still runs
  EXPECT_TRUE(own->isAnyDataOnQueue(r)) << "nothing delivered";
  own.reset();
  r->Drop();
}

}  // namespace
}  // namespace agenttest
