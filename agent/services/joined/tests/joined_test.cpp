// Joined situations: reading REQNO(, parts finding each other in any order, the AND and
// OR evaluation over three tables with real timers, a deferred member, and the command
// of an automation situation with values from every part.
#include "qgn/joined.h"

#include <atomic>
#include <iterator>
#include <set>

#include "agent_test.h"
#include "qgn/remote_manager.h"

namespace agenttest {
namespace {

// A table whose next passes can be deferred: the pass ends and the table redrives it.
class DeferringRequest : public FakeRequest {
 public:
  DeferringRequest(StartDetail start, ContextInfo* c, TableManager* m, FakeSource* s, int* defer)
      : FakeRequest(std::move(start), c, m, s), defer_(defer) {}
  int TakeSample() override {
    if (*defer_ > 0) {
      --*defer_;
      Defer();
      // The table's answer comes a moment later, on another thread.
      RES1_Handle handle = Handle();
      std::thread([handle] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (vexo* r = vexo::UseHandle(handle)) {
          r->Redrive();
          r->Drop();
        }
      }).detach();
      return 0;
    }
    return FakeRequest::TakeSample();
  }

 private:
  int* defer_;
};

class Table : public TableManager {
 public:
  Table(const char* name, FakeSource* source) : TableManager("APP", name), source_(source) {}
  vexo* CreateRequest(StartDetail start, ContextInfo* context) override {
    return new DeferringRequest(std::move(start), context, this, source_, &defer);
  }
  // The source of the requests created from now on; those created before keep theirs.
  void SetSource(FakeSource* source) { source_ = source; }
  int defer = 0;

 private:
  FakeSource* source_;
};

// Commands that the automation combiner runs, as the callback receives them.
std::mutex g_commandsMutex;
std::vector<std::string> g_commands;
long RecordCommand(VexoAutomationCapsule* capsule) {
  {
    std::lock_guard<std::mutex> guard(g_commandsMutex);
    g_commands.emplace_back(capsule->Command());
  }
  capsule->Request()->FinishedAutomationCommand(capsule);
  return 0;
}
std::vector<std::string> Commands() {
  std::lock_guard<std::mutex> guard(g_commandsMutex);
  return g_commands;
}

class Joined : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    static bool registered = false;
    if (!registered) {
      for (int i = 0; i < 3; ++i) {
        std::string name = "JT" + std::to_string(i + 1);
        tables[i] = new Table(name.c_str(), &sources[i]);
        ASSERT_EQ(TableManager::RegisterWithManager(tables[i]), 0);
      }
      Novem_RegisterCommandCallback("joined", &RecordCommand);
      registered = true;
    }
    for (int i = 0; i < 3; ++i) {
      std::lock_guard<std::mutex> guard(sources[i].mutex);
      sources[i].rows.clear();
      sources[i].passes = 0;
      tables[i]->defer = 0;
    }
    std::lock_guard<std::mutex> guard(g_commandsMutex);
    g_commands.clear();
  }
  void TearDown() override {
    for (uint32_t handle : started) {
      if (vexo* r = vexo::UseHandle(handle)) {
        r->Stop();
        r->Drop();
      }
    }
  }
  // Starts part on table index, pinned for the test; proxy id base + 100 * (index + 1).
  vexo* Start(int table, const char* situation, const char* instructions,
              _IntfSampleType type = IntfException, uint32_t base = 0) {
    StartDetail d = Detail(type, 1000, situation, instructions);
    ContextInfo context{base + static_cast<uint32_t>(100 * (table + 1)), 0};
    EXPECT_EQ(tables[table]->AddRequest(std::move(d), &context), 0) << instructions;
    started.push_back(context.agentRequestId);
    return vexo::UseHandle(context.agentRequestId);
  }
  void Rows(int table, std::vector<FakeRow> rows) {
    std::lock_guard<std::mutex> guard(sources[table].mutex);
    sources[table].rows = std::move(rows);
  }
  int Passes(int table) {
    std::lock_guard<std::mutex> guard(sources[table].mutex);
    return sources[table].passes;
  }
  // Rows per proxy id in the first samples sent after the test began.
  std::map<uint32_t, size_t> FirstSampleRows(size_t from) {
    std::map<uint32_t, size_t> rows;
    auto samples = server.Samples();
    for (size_t i = from; i < samples.size(); ++i)
      if (rows.count(samples[i].proxyRequestId) == 0)
        rows[samples[i].proxyRequestId] = samples[i].rows.size();
    return rows;
  }

  static inline Table* tables[3] = {};
  static inline FakeSource sources[3];
  std::vector<uint32_t> started;
};

TEST_F(Joined, PartsReadTheirNumberCountAndOperator) {
  struct Case {
    const char* instructions;
    bool master;
    int number;
    int count;
    int oper;
  };
  const Case cases[] = {
      {"REQNO(1:3:OR)", true, 1, 3, kJoinOr},
      {"REQNO(2:3:AND)", false, 2, 3, kJoinAnd},
      {"REQNO(2:3:XOR)", false, 2, 3, kJoinAnd},
      // Without the operator field the parts join with AND; the count is kept.
      {"REQNO(2:3)", false, 2, 3, kJoinAnd},
      {"REQNO(2) AUTO(CMD(a:b:OR))", false, 2, 0, kJoinAnd},
  };
  for (const Case& c : cases) {
    vexo* r = Start(0, "OPTIONS", c.instructions, IntfEvent);
    auto* part = dynamic_cast<DispatchMultipleBase*>(r->Dispatcher());
    ASSERT_NE(part, nullptr) << c.instructions;
    EXPECT_EQ(dynamic_cast<DispatchMultipleMaster*>(part) != nullptr, c.master) << c.instructions;
    EXPECT_EQ(part->Member(), c.number) << c.instructions;
    EXPECT_EQ(part->MemberCount(), c.count) << c.instructions;
    EXPECT_EQ(part->Operator(), c.oper) << c.instructions;
    EXPECT_GT(r->ExpireTime(), time(nullptr) + 60L * 60 * 24 * 365) << "held back";
    r->Stop();
    r->Drop();
  }
  started.clear();
}

TEST_F(Joined, PartsFindEachOtherInAnyOrderAndDuplicatesAreIgnored) {
  // Slaves first; one duplicate number; one of another automation state.
  vexo* second = Start(1, "ORDER", "REQNO(2:3:AND)", IntfEvent);
  vexo* again = Start(1, "ORDER", "REQNO(2:3:AND)", IntfEvent);
  vexo* automated = Start(2, "ORDER", "REQNO(3:3:AND) AUTO(CMD(x))", IntfEvent);
  vexo* master = Start(0, "ORDER", "REQNO(1:3:AND)", IntfEvent);
  auto* m = dynamic_cast<DispatchMultipleMaster*>(master->Dispatcher());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Members(), 1) << "the duplicate and the automated part are not admitted";
  EXPECT_FALSE(m->Complete());
  // Waiting slaves are taken newest first.
  EXPECT_EQ(dynamic_cast<DispatchMultipleSlave*>(again->Dispatcher())->Master(), m);
  EXPECT_EQ(dynamic_cast<DispatchMultipleSlave*>(second->Dispatcher())->Master(), nullptr);
  // The third part arrives after the master, which was waiting for it.
  vexo* third = Start(2, "ORDER", "REQNO(3:3:AND)", IntfEvent);
  EXPECT_EQ(m->Members(), 2);
  EXPECT_TRUE(m->Complete());
  EXPECT_EQ(dynamic_cast<DispatchMultipleSlave*>(third->Dispatcher())->Master(), m);
  // Parts of another situation never join it.
  vexo* other = Start(1, "OTHER", "REQNO(2:3:AND)", IntfEvent);
  EXPECT_EQ(dynamic_cast<DispatchMultipleSlave*>(other->Dispatcher())->Master(), nullptr);
  for (vexo* r : {second, again, automated, master, third, other}) r->Drop();
}

TEST_F(Joined, AnEventPartDrivesTheSituation) {
  vexo* master = Start(0, "EVENT", "REQNO(1:2:AND)");
  vexo* event = Start(1, "EVENT", "REQNO(2:2:AND)", IntfEvent);
  // The master now serves the event request; the slave the master's former request.
  auto* m = dynamic_cast<DispatchMultipleMaster*>(event->Dispatcher());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Request(), event);
  auto* slave = dynamic_cast<DispatchMultipleSlave*>(master->Dispatcher());
  ASSERT_NE(slave, nullptr);
  EXPECT_EQ(slave->Request(), master);
  EXPECT_EQ(slave->Master(), m);
  for (vexo* r : {master, event}) r->Drop();
}

TEST_F(Joined, IncompleteSituationIsNeverCombined) {
  vexo* master = Start(0, "HALF", "REQNO(1:3:AND)", IntfEvent);
  vexo* second = Start(1, "HALF", "REQNO(2:3:AND)", IntfEvent);
  const size_t before = server.Samples().size();
  std::vector<char> row = Encode({"NODE", "event", 1, 1});
  master->InsertRow(row.data());
  EXPECT_EQ(master->Dispatch(), 0);
  EXPECT_EQ(Passes(1), 0) << "no part is collected while the third never came";
  EXPECT_EQ(server.Samples().size(), before);
  for (vexo* r : {master, second}) r->Drop();
}

TEST_F(Joined, ThreeTablesEvaluateAndAndOr) {
  struct Case {
    const char* oper;
    size_t rows[3];
    bool result;
    int collected[3];  // passes of each table in the first evaluation
  };
  const Case cases[] = {
      // AND: false at the first part without rows; nothing behind it is collected.
      {"AND", {2, 1, 3}, true, {1, 1, 1}},
      {"AND", {0, 1, 3}, false, {1, 0, 0}},
      {"AND", {2, 0, 3}, false, {1, 1, 0}},
      // OR: true at the first part with rows.
      {"OR", {1, 0, 0}, true, {1, 0, 0}},
      {"OR", {0, 0, 2}, true, {1, 1, 1}},
      {"OR", {0, 0, 0}, false, {1, 1, 1}},
  };
  // A stopped case's pass may still be running (it holds its requests to its end) and
  // send its samples and count its collections while the next case runs: each case has
  // sources and proxy ids of its own. The sources outlive the test for such a pass.
  static FakeSource caseSources[std::size(cases)][3];
  int n = 0;
  for (const Case& c : cases) {
    FakeSource* own = caseSources[n];
    const uint32_t base = static_cast<uint32_t>(1000 * (n + 1));
    std::string situation = "JOIN" + std::to_string(n++);
    for (int t = 0; t < 3; ++t) {
      std::lock_guard<std::mutex> guard(own[t].mutex);
      for (size_t i = 0; i < c.rows[t]; ++i)
        own[t].rows.push_back({"NODE", "r" + std::to_string(i), 1, 1});
      tables[t]->SetSource(&own[t]);
    }
    auto passes = [&](int t) {
      std::lock_guard<std::mutex> guard(own[t].mutex);
      return own[t].passes;
    };
    const size_t before = server.Samples().size();
    std::string oper = c.oper;
    // Parts in the order master, 3, 2: the member list holds 3 before 2... joined at
    // the head, so part 2 (the most recent) is collected before part 3.
    vexo* master =
        Start(0, situation.c_str(), ("REQNO(1:3:" + oper + ")").c_str(), IntfException, base);
    vexo* third =
        Start(2, situation.c_str(), ("REQNO(3:3:" + oper + ")").c_str(), IntfException, base);
    vexo* second =
        Start(1, situation.c_str(), ("REQNO(2:3:" + oper + ")").c_str(), IntfException, base);
    ASSERT_TRUE(server.WaitFor([&](const std::vector<SentSample>& s) {
      std::set<uint32_t> ids;
      for (size_t i = before; i < s.size(); ++i)
        if (s[i].proxyRequestId > base && s[i].proxyRequestId < base + 1000)
          ids.insert(s[i].proxyRequestId);
      return ids.size() == 3;
    })) << situation;
    auto sent = FirstSampleRows(before);
    for (int t = 0; t < 3; ++t) {
      const uint32_t id = base + static_cast<uint32_t>(100 * (t + 1));
      EXPECT_EQ(sent[id], c.result ? c.rows[t] : 0u) << situation << " part " << t + 1;
    }
    // The first evaluation's collection (later passes may have run meanwhile).
    EXPECT_GE(passes(0), 1) << situation;
    for (int t = 1; t < 3; ++t) {
      if (c.collected[t] == 0) {
        EXPECT_EQ(passes(t), 0) << situation << ": part " << t + 1 << " is never collected";
      } else {
        EXPECT_GE(passes(t), 1) << situation << " part " << t + 1;
      }
    }
    for (vexo* r : {master, second, third}) {
      r->Stop();
      r->Drop();
    }
  }
  for (int t = 0; t < 3; ++t) tables[t]->SetSource(&sources[t]);
  started.clear();
}

TEST_F(Joined, DeferredMemberResumesBehindItself) {
  for (int t = 0; t < 3; ++t) Rows(t, {{"NODE", "x", 1, 1}});
  tables[1]->defer = 1;  // part 2's first pass is deferred
  const size_t before = server.Samples().size();
  vexo* master = Start(0, "DEFER", "REQNO(1:3:AND)");
  vexo* third = Start(2, "DEFER", "REQNO(3:3:AND)");
  vexo* second = Start(1, "DEFER", "REQNO(2:3:AND)");
  ASSERT_TRUE(server.WaitFor([&](const std::vector<SentSample>& s) {
    std::set<uint32_t> ids;
    for (size_t i = before; i < s.size(); ++i) ids.insert(s[i].proxyRequestId);
    return ids.size() == 3;
  }));
  auto sent = FirstSampleRows(before);
  EXPECT_EQ(sent[100], 1u);
  EXPECT_EQ(sent[200], 1u);
  EXPECT_EQ(sent[300], 1u);
  EXPECT_EQ(tables[1]->defer, 0);
  for (vexo* r : {master, second, third}) r->Drop();
}

// The combined result of a pass that resumed behind a deferred member is sent while the
// parts keep their schedules: no part is collected again meanwhile, since a pass would
// write the rows the send is reading (the master's own schedule comes round every second).
TEST_F(Joined, NoPartIsCollectedWhileTheCombinedResultIsSent) {
  for (int t = 0; t < 3; ++t) Rows(t, {{"NODE", "x", 1, 1}});
  tables[1]->defer = 1;  // part 2's first pass is deferred
  std::atomic<bool> held{false};
  std::atomic<int> collectedDuringTheSend{-1};
  server.DuringSample([&](uint32_t proxy) {
    if (proxy < 5000 || proxy > 5300 || held.exchange(true)) return;
    const int before = Passes(0) + Passes(1) + Passes(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    collectedDuringTheSend = Passes(0) + Passes(1) + Passes(2) - before;
  });
  vexo* master = Start(0, "HELDSEND", "REQNO(1:3:AND)", IntfException, 5000);
  vexo* third = Start(2, "HELDSEND", "REQNO(3:3:AND)", IntfException, 5000);
  vexo* second = Start(1, "HELDSEND", "REQNO(2:3:AND)", IntfException, 5000);
  ASSERT_TRUE(WaitUntil([&] { return collectedDuringTheSend.load() != -1; }));
  server.DuringSample(nullptr);
  EXPECT_EQ(collectedDuringTheSend.load(), 0);
  EXPECT_EQ(tables[1]->defer, 0) << "part 2 was never deferred";
  for (vexo* r : {master, second, third}) r->Drop();
}

TEST_F(Joined, AutomationRunsOneCommandPerRowOfTheDrivingPart) {
  Rows(0, {{"NODE", "m1", 1, 1}});
  Rows(1, {{"NODE", "a", 1, 1}, {"NODE", "b", 2, 1}, {"NODE", "c", 3, 1}});
  // A value that looks like a reference of another part stays as it came.
  Rows(2, {{"NODE", "%JT2.NAME", 9, 1}});
  const char* command = "AUTO(CMD(joined:%JT1.NAME %JT2.NAME %{JT3.NAME} %JT3.VALUE))";
  vexo* master = Start(0, "AUTOJ", (std::string("REQNO(1:3:AND) ") + command).c_str());
  vexo* second = Start(1, "AUTOJ", (std::string("REQNO(2:3:AND) ") + command).c_str());
  vexo* third = Start(2, "AUTOJ", (std::string("REQNO(3:3:AND) ") + command).c_str());
  ASSERT_TRUE(WaitUntil([] { return Commands().size() >= 3; }));
  auto commands = Commands();
  std::vector<std::string> first(commands.begin(), commands.begin() + 3);
  EXPECT_EQ(first, (std::vector<std::string>{"joined:'m1' 'a' '%JT2.NAME' '9'",
                                             "joined:'m1' 'b' '%JT2.NAME' '9'",
                                             "joined:'m1' 'c' '%JT2.NAME' '9'"}));
  for (vexo* r : {master, second, third}) r->Drop();
}

TEST_F(Joined, AutomationWithSingleRowsIsDrivenByTheLastOfThem) {
  Rows(0, {{"NODE", "m", 1, 1}});
  Rows(1, {{"NODE", "s2", 2, 1}});
  Rows(2, {{"NODE", "s3", 3, 1}});
  const char* command = "AUTO(CMD(joined:%JT1.NAME-%JT2.NAME-%JT3.NAME) ASOPT(YN))";
  vexo* master = Start(0, "AUTO1", (std::string("REQNO(1:3:OR) ") + command).c_str());
  vexo* second = Start(1, "AUTO1", (std::string("REQNO(2:3:OR) ") + command).c_str());
  vexo* third = Start(2, "AUTO1", (std::string("REQNO(3:3:OR) ") + command).c_str());
  ASSERT_TRUE(WaitUntil([] { return !Commands().empty(); }));
  // OR is decided by the master alone; the others have no rows, so the master drives.
  EXPECT_EQ(Commands()[0], "joined:'m'-%JT2.NAME-%JT3.NAME");
  for (vexo* r : {master, second, third}) r->Drop();
}

}  // namespace
}  // namespace agenttest
