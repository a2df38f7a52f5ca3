// Requests driven through a table manager on its timer: thresholds, the send rules of
// empty samples, demand requests, refused requests and failing tables.
#include "agent_test.h"

#include "qgn/agent_services.h"
#include "qgn/dispatch.h"

namespace agenttest {
namespace {

class Sampling : public AgentFixture {
 protected:
  FakeManager* Table(const char* name) {
    auto* manager = new FakeManager("APP", name, &source);  // lives for the process
    EXPECT_EQ(TableManager::RegisterWithManager(manager), 0);
    return manager;
  }
  void Offer(std::vector<FakeRow> rows) {
    std::lock_guard<std::mutex> guard(source.mutex);
    source.rows = std::move(rows);
  }
  int Passes() {
    std::lock_guard<std::mutex> guard(source.mutex);
    return source.passes;
  }
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
};

TEST_F(Sampling, ThresholdsDecideWhichRowsAreSent) {
  struct Case {
    const char* label;
    std::initializer_list<Threshold> thresholds;
    std::vector<std::string> sent;  // names of the rows sent
  };
  const std::vector<FakeRow> rows = {{"NODEA", "alpha", 5, 1}, {"NODEA", "beta", 95, 2},
                                     {"NODEA", "gamma", 91, 3}};
  const Case cases[] = {
      {"one threshold", {{IntfGT, "VALUE", "90"}}, {"beta", "gamma"}},
      {"OR of two", {{IntfEQ, "NAME", "alpha"}, {IntfEQ, "NAME", "gamma"}}, {"alpha", "gamma"}},
      {"AND marker", {{8, "", ""}, {IntfGT, "VALUE", "90"}, {IntfEQ, "NAME", "beta"}}, {"beta"}},
      {"none met", {{IntfLT, "VALUE", "0"}}, {}},
      {"unsigned column", {{IntfGE, "COUNT", "2"}}, {"beta", "gamma"}},
  };
  Offer(rows);
  uint32_t id = 100;
  for (const Case& c : cases) {
    FakeManager* table = Table(("T" + std::to_string(id)).c_str());
    StartDetail d = Detail(IntfDemand, 1000, "SIT", "", Thresholds(c.thresholds));
    ContextInfo context{++id, 0};
    ASSERT_EQ(table->AddRequest(std::move(d), &context), 0) << c.label;
    ASSERT_TRUE(server.WaitFor([&](const auto& s) {
      for (const auto& x : s) if (x.proxyRequestId == id) return true;
      return false;
    })) << c.label;
    std::vector<std::string> names;
    for (const auto& s : server.Samples())
      if (s.proxyRequestId == id)
        for (const auto& r : s.rows) names.push_back(Field(r.data(), 32, 16));
    EXPECT_EQ(names, c.sent) << c.label;
    // A demand request is sampled once and then stopped.
    EXPECT_TRUE(WaitUntil([&] { return !table->RequestsOnTable(); })) << c.label;
  }
}

TEST_F(Sampling, IntervalRequestSendsFirstSampleAndOneEmptyAfterRows) {
  FakeManager* table = Table("TIMED");
  Offer({});
  StartDetail d = Detail(IntfInterval, 1000, "SIT", "", Thresholds({{IntfGT, "VALUE", "10"}}));
  ContextInfo context{7, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  // Passes: empty (sent: first), empty (not sent), rows (sent), empty (sent once), empty (not).
  auto waitPasses = [&](int n) { return WaitUntil([&] { return Passes() >= n; }, 10); };
  ASSERT_TRUE(waitPasses(2));
  Offer({{"N", "hot", 50, 0}});
  int rowsFrom = Passes();
  ASSERT_TRUE(waitPasses(rowsFrom + 1));
  Offer({});
  int emptyFrom = Passes();
  ASSERT_TRUE(waitPasses(emptyFrom + 3));
  std::vector<size_t> sizes;
  for (const auto& s : server.Samples()) sizes.push_back(s.rows.size());
  // Sent: the first sample although empty, the samples with rows, then one empty sample
  // so that the server sees the condition clear; further empty samples are not sent.
  ASSERT_GE(sizes.size(), 3u);
  EXPECT_EQ(sizes.front(), 0u);
  EXPECT_EQ(sizes.back(), 0u);
  for (size_t i = 1; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 1u) << "sample " << i;
  ContextInfo stop{7, context.agentRequestId};
  EXPECT_EQ(RemoteManager::Stop(&stop), 0);
  EXPECT_EQ(static_cast<uint32_t>(RemoteManager::Stop(&stop)), VEXO_ST_NO_REQUEST);
  // A send still out for the last pass keeps the request until it returns.
  EXPECT_TRUE(WaitUntil([&] { return Gone(context.agentRequestId); }));
  // With no timed request left, the next pass switches the table's timer off.
  table->RescheduleTimer();
  EXPECT_TRUE(WaitUntil([&] { return table->ActiveTimer() == 0; }));
  EXPECT_EQ(table->NextDue(), 0);
}

TEST_F(Sampling, NotConnectedKeepsTheRequestAndAsksForReconnect) {
  FakeManager* table = Table("OFFLINE");
  server.sampleStatus = static_cast<int>(VEXO_ST_NOT_CONNECTED);
  Offer({{"N", "x", 1, 0}});
  StartDetail d = Detail(IntfException, 1000, "SIT", "");
  ContextInfo context{9, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  ASSERT_TRUE(server.WaitFor([](const auto& s) { return s.size() >= 2; }));
  EXPECT_TRUE(table->RequestsOnTable());
  // The reconnect is asked for once the send has returned, and the next due time is set
  // after it: both follow the recorded sample a little later.
  EXPECT_TRUE(WaitUntil([&] { return server.Reconnects() >= 2; })) << server.Reconnects();
  EXPECT_TRUE(WaitUntil([&] { return table->NextDue() != 0; }));
}

TEST_F(Sampling, RequestWithoutServerIdNeverSends) {
  FakeManager* table = Table("NOID");
  Offer({{"N", "x", 1, 0}});
  StartDetail d = Detail(IntfDemand, 1000, "", "");
  ContextInfo context{0, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  ASSERT_TRUE(WaitUntil([&] { return !table->RequestsOnTable(); }));
  EXPECT_TRUE(server.Samples().empty());
}

TEST_F(Sampling, RefusedRequestsAreDestroyedOnce) {
  FakeManager* table = Table("REFUSE");
  struct Case {
    const char* label;
    _IntfSampleType type;
    const char* instructions;
    uint32_t expected;
  };
  const Case cases[] = {
      {"prefilter without predicate", IntfInterval, "PREFILT()", VEXO_ST_BAD_PREFILTER},
      {"sample type outside 0..4", static_cast<_IntfSampleType>(5), "", VEXO_ST_BAD_TYPE},
  };
  for (const Case& c : cases) {
    StartDetail d = Detail(c.type, 1000, "", c.instructions, Thresholds({{IntfEQ, "NAME", "x"}}));
    if (c.expected == VEXO_ST_BAD_PREFILTER) {
      d.predicate.reset();
    }
    ContextInfo context{1, 0};
    EXPECT_EQ(static_cast<uint32_t>(table->AddRequest(std::move(d), &context)), c.expected)
        << c.label;
    EXPECT_EQ(vexo::UseHandle(context.agentRequestId), nullptr) << c.label;
    EXPECT_FALSE(table->RequestsOnTable()) << c.label;
  }
  table->refuse = true;
  StartDetail d = Detail(IntfDemand, 1000, "", "");
  ContextInfo context{1, 0};
  EXPECT_EQ(static_cast<uint32_t>(table->AddRequest(std::move(d), &context)), VEXO_ST_NO_MANAGER);
  EXPECT_EQ(d.instructions, nullptr) << "released by the manager";
  // A start for a table nobody registered.
  TargetTable target{};
  memcpy(target.applName, "APP", 3);
  memcpy(target.tableName, "NOBODY", 6);
  StartDetail nobody = Detail(IntfDemand, 1000, "", "x", Thresholds({{IntfEQ, "A", "1"}}));
  EXPECT_EQ(static_cast<uint32_t>(
                RemoteManager::GetManager()->Start(&target, std::move(nobody), &context)),
            VEXO_ST_NO_TABLE);
  EXPECT_EQ(nobody.predicate, nullptr);
}

TEST_F(Sampling, StartIsAdmittedByConnectionShutdownAndInstructions) {
  FakeManager* table = Table("ADMIT");
  TargetTable target{};
  memcpy(target.applName, "APP", 3);
  memcpy(target.tableName, "ADMIT", 5);
  struct Case {
    const char* label;
    int connected;
    int16_t shutdown;
    uint32_t proxyRequestId;
    const char* instructions;
    uint32_t expected;
  };
  const Case cases[] = {
      {"connected server request", 1, 0, 7, "", 0},
      {"disconnected server request", 0, 0, 7, "", VEXO_ST_NOT_CONNECTED},
      {"disconnected, other option", 0, 0, 7, "ATOMIC(NAME)", VEXO_ST_NOT_CONNECTED},
      {"disconnected, HIST(", 0, 0, 7, "HIST(5)", 0},
      {"disconnected, SENDTO(", 0, 0, 7, "X SENDTO(NODEB)", 0},
      {"disconnected, AUTO(", 0, 0, 7, "AUTO(cmd)", 0},
      {"disconnected, agent's own request", 0, 0, 0, "", 0},
      {"shutdown, connected", 1, 1, 7, "HIST(5)", VEXO_ST_NOT_CONNECTED},
      {"shutdown, agent's own request", 0, 1, 0, "", VEXO_ST_NOT_CONNECTED},
  };
  for (const Case& c : cases) {
    server.Connected(c.connected);
    Novem_SetShutdown(c.shutdown);
    StartDetail d =
        Detail(IntfInterval, 60000, "ADMIT", c.instructions, Thresholds({{IntfEQ, "NAME", "x"}}));
    ContextInfo context{c.proxyRequestId, 0};
    EXPECT_EQ(static_cast<uint32_t>(server.Start(&target, std::move(d), &context)), c.expected)
        << c.label;
    Novem_SetShutdown(0);
    if (c.expected == 0) {
      EXPECT_TRUE(table->RequestsOnTable()) << c.label;
      EXPECT_EQ(RemoteManager::Stop(&context), 0) << c.label;
      EXPECT_TRUE(WaitUntil([&] { return Gone(context.agentRequestId); })) << c.label;
    } else {
      // A refused request is released, never handed to the table.
      EXPECT_EQ(d.instructions, nullptr) << c.label;
      EXPECT_EQ(d.predicate, nullptr) << c.label;
      EXPECT_FALSE(table->RequestsOnTable()) << c.label;
    }
  }
}

TEST_F(Sampling, FailingTableStopsTheRequestWithAReport) {
  FakeManager* table = Table("ABEND");
  {
    std::lock_guard<std::mutex> guard(source.mutex);
    source.fail = true;
  }
  StartDetail d = Detail(IntfInterval, 1000, "BROKEN", "");
  ContextInfo context{31, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  ASSERT_TRUE(WaitUntil([&] { return !server.Stops().empty(); }));
  EXPECT_EQ(server.Stops()[0], std::make_pair(31u, VEXO_ST_STOPPED));
  EXPECT_TRUE(WaitUntil([&] { return !table->RequestsOnTable(); }));
}

TEST_F(Sampling, ReflexPolicyIsStoppedByItsSituationName) {
  FakeManager* table = Table("REFLEX");
  for (const char* name : {"POLICY_A", "POLICY_B"}) {
    StartDetail d = Detail(IntfInterval, 3600000, name, "AUTO(CMD(true))");
    ContextInfo context{1, 0};
    ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  }
  RequestDetail which{};
  strcpy(which.situationName, "POLICY_A");
  EXPECT_EQ(table->StopReflexPolicy(&which), 0);
  EXPECT_EQ(static_cast<uint32_t>(table->StopReflexPolicy(&which)), VEXO_ST_NO_REQUEST);
  std::vector<std::string> left;
  table->CheckRunningRequests(IntfInterval, [](void* out, vexo* r) {
    static_cast<std::vector<std::string>*>(out)->push_back(r->SituationName());
    return 0;
  }, &left);
  EXPECT_EQ(left, std::vector<std::string>{"POLICY_B"});
}

// When the samples of one request began to be sent, in seconds after `since`.
std::vector<double> SendTimes(const std::vector<SentSample>& samples, uint32_t proxy,
                              std::chrono::system_clock::time_point since) {
  std::vector<double> times;
  for (const SentSample& s : samples)
    if (s.proxyRequestId == proxy)
      times.push_back(std::chrono::duration<double>(s.at - since).count());
  return times;
}

// A send that waits (a lost datagram's retransmission, a slow server) holds only its own
// request: the other requests of the table keep their schedule meanwhile, and the waiting
// one goes on at its next due time afterwards, without making up the intervals it missed
// by samples sent back to back.
TEST_F(Sampling, ASlowSendHoldsOnlyItsOwnRequest) {
  FakeManager* table = Table("LOSSY");
  Offer({{"N", "x", 1, 0}});
  std::atomic<int> sends{0};
  server.DuringSample([&](uint32_t proxy) {
    if (proxy == 21 && ++sends == 2) std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  });
  ContextInfo slow{21, 0}, steady{22, 0};
  ASSERT_EQ(table->AddRequest(Detail(IntfException, 1000, "SLOW", ""), &slow), 0);
  ASSERT_EQ(table->AddRequest(Detail(IntfException, 1000, "STEADY", ""), &steady), 0);
  const auto origin = std::chrono::system_clock::now();
  ASSERT_TRUE(server.WaitFor([&](const auto& s) { return SendTimes(s, 21, origin).size() >= 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(8000));
  server.DuringSample(nullptr);
  const std::vector<SentSample> samples = server.Samples();
  for (ContextInfo* c : {&slow, &steady}) {
    ContextInfo stop{c->proxyRequestId, c->agentRequestId};
    EXPECT_EQ(RemoteManager::Stop(&stop), 0);
  }
  const std::vector<double> held = SendTimes(samples, 21, origin);
  const std::vector<double> others = SendTimes(samples, 22, origin);
  ASSERT_GE(held.size(), 2u);
  const double waitFrom = held[1], waitTo = held[1] + 4.5;
  int during = 0;
  for (double t : others) during += t > waitFrom && t < waitTo ? 1 : 0;
  EXPECT_GE(during, 3) << "the other request waited for the slow send";
  // After the wait it goes on, at most one sample in a second of the clock the schedule
  // counts (the one the wait ended in, late, then each on its due time): the intervals
  // missed meanwhile are not sent back to back.
  ASSERT_GE(held.size(), 4u) << "the slow request did not go on";
  EXPECT_GE(held[2], waitTo - 0.1);
  std::vector<long> seconds;
  for (const SentSample& s : samples)
    if (s.proxyRequestId == 21)
      seconds.push_back(static_cast<long>(
          std::chrono::duration_cast<std::chrono::seconds>(s.at.time_since_epoch()).count()));
  for (size_t i = 3; i < seconds.size(); ++i)
    EXPECT_NE(seconds[i], seconds[i - 1]) << "samples " << i - 1 << " and " << i << " back to back";
}

// A send that outlasts the interval by less than another (a lost datagram or two waiting for
// their resends) leaves the request due when it ends: the request is sampled at once, for the
// due time that passed during the send, and then on its schedule, so that no interval is
// lost. Waiting for the next pass instead would find the next due time reached as well and
// skip the one that passed.
TEST_F(Sampling, ADueTimePassedDuringASendIsSampledWhenTheSendEnds) {
  FakeManager* table = Table("LATE");
  Offer({{"N", "x", 1, 0}});
  std::atomic<int> sends{0};
  server.DuringSample([&](uint32_t proxy) {
    if (proxy == 24 && ++sends == 2) std::this_thread::sleep_for(std::chrono::milliseconds(3400));
  });
  ContextInfo context{24, 0};
  ASSERT_EQ(table->AddRequest(Detail(IntfException, 2000, "LATE", ""), &context), 0);
  const auto origin = std::chrono::system_clock::now();
  ASSERT_TRUE(server.WaitFor([&](const auto& s) { return SendTimes(s, 24, origin).size() >= 2; }));
  const double waitFrom = SendTimes(server.Samples(), 24, origin)[1];
  ASSERT_TRUE(server.WaitFor(
      [&](const auto& s) {
        const std::vector<double> t = SendTimes(s, 24, origin);
        return !t.empty() && t.back() > waitFrom + 8.5;
      },
      20));
  server.DuringSample(nullptr);
  ContextInfo stop{24, context.agentRequestId};
  EXPECT_EQ(RemoteManager::Stop(&stop), 0);
  const std::vector<double> held = SendTimes(server.Samples(), 24, origin);
  const double waitTo = waitFrom + 3.4;
  ASSERT_GE(held.size(), 3u);
  EXPECT_LT(held[2], waitTo + 0.5) << "the due time that passed during the send waited for a pass";
  // The due times 2, 4, 6 and 8 s after the slow one each give a sample.
  int after = 0;
  for (double t : held) after += t > waitFrom + 1 && t < waitFrom + 8.7 ? 1 : 0;
  EXPECT_EQ(after, 4) << "an interval was lost to the slow send";
}

// A stop that comes while the request's rows are still being sent ends the request: a
// second stop (a retransmitted one, or the sender's own after a failed send) finds no
// request, and the request goes once the send has returned.
TEST_F(Sampling, AStopDuringASendEndsTheRequestOnce) {
  FakeManager* table = Table("STOPSEND");
  Offer({{"N", "x", 1, 0}});
  std::mutex mutex;
  std::condition_variable changed;
  bool sending = false, release = false;
  server.DuringSample([&](uint32_t proxy) {
    if (proxy != 31) return;
    std::unique_lock<std::mutex> guard(mutex);
    sending = true;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
  });
  ContextInfo context{31, 0};
  ASSERT_EQ(table->AddRequest(Detail(IntfException, 1000, "HELD", ""), &context), 0);
  {
    std::unique_lock<std::mutex> guard(mutex);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(8), [&] { return sending; }));
  }
  ContextInfo stop{31, context.agentRequestId};
  EXPECT_EQ(RemoteManager::Stop(&stop), 0);
  EXPECT_EQ(static_cast<uint32_t>(RemoteManager::Stop(&stop)), VEXO_ST_NO_REQUEST);
  EXPECT_FALSE(table->RequestsOnTable());
  {
    std::lock_guard<std::mutex> guard(mutex);
    release = true;
  }
  changed.notify_all();
  EXPECT_TRUE(WaitUntil([&] { return Gone(context.agentRequestId); }));
  server.DuringSample(nullptr);
}

// Each due time is one interval after the due time the previous sample served, however
// long the collection took: a 2-second request whose collection takes 1.3 s is sampled
// every 2 s, not every 3 s (one interval after the end of each collection).
TEST_F(Sampling, ScheduleCountsFromTheDueTimeNotTheEndOfTheSample) {
  FakeManager* table = Table("SLOWTAKE");
  Offer({{"N", "x", 1, 0}});
  {
    std::lock_guard<std::mutex> guard(source.mutex);
    source.takeMs = 1300;
  }
  ContextInfo context{23, 0};
  ASSERT_EQ(table->AddRequest(Detail(IntfException, 2000, "SIT", ""), &context), 0);
  const auto origin = std::chrono::system_clock::now();
  ASSERT_TRUE(
      server.WaitFor([&](const auto& s) { return SendTimes(s, 23, origin).size() >= 5; }, 16));
  ContextInfo stop{23, context.agentRequestId};
  EXPECT_EQ(RemoteManager::Stop(&stop), 0);
  const std::vector<double> times = SendTimes(server.Samples(), 23, origin);
  // The first sample comes at the start, off the beat; from the second on, every 2 s on
  // average (one late pass on a loaded machine makes one gap shorter and none longer).
  ASSERT_GE(times.size(), 5u);
  const double period = (times.back() - times[1]) / static_cast<double>(times.size() - 2);
  EXPECT_NEAR(period, 2.0, 0.4);
}

TEST_F(Sampling, SubSecondIntervalIsSampledOncePerSecond) {
  FakeManager* table = Table("FAST");
  Offer({{"N", "x", 1, 0}});
  StartDetail d = Detail(IntfInterval, 10, "", "");
  ContextInfo context{3, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  vexo* request = vexo::UseHandle(context.agentRequestId);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->Interval(), 1);
  request->Drop();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_LE(Passes(), 4);  // not a busy loop
  EXPECT_GE(Passes(), 2);
}

TEST_F(Sampling, ShutdownKeepsAutonomousRequestsUntilReconnected) {
  FakeManager* table = Table("AUTON");
  StartDetail a = Detail(IntfEvent, 1000, "A", "");
  StartDetail b = Detail(IntfEvent, 1000, "B", "");
  ContextInfo ca{1, 0}, cb{2, 0};
  ASSERT_EQ(table->AddRequest(std::move(a), &ca), 0);
  ASSERT_EQ(table->AddRequest(std::move(b), &cb), 0);
  vexo* first = vexo::UseHandle(ca.agentRequestId);
  first->MakeAutonomous();
  first->Drop();
  table->Shutdown(VEXO_ST_CONNECTION_LOST);
  vexo* kept = vexo::UseHandle(ca.agentRequestId);
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->QueryState(VEXO_STATE_AUTONOMOUS));
  kept->Drop();
  EXPECT_EQ(vexo::UseHandle(cb.agentRequestId), nullptr);
  table->Shutdown(VEXO_ST_RECONNECTED);
  EXPECT_EQ(vexo::UseHandle(ca.agentRequestId), nullptr);
  EXPECT_TRUE(server.Stops().empty()) << "connection changes make no stop reports";
}

TEST_F(Sampling, EventRowsAreFilteredByTheSubnodeList) {
  FakeManager* table = Table("EVENTS");
  StartDetail d = Detail(IntfEvent, 1000, "EV", "SUBNODES(NODEA,NODEC)");
  ContextInfo context{5, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  vexo* request = vexo::UseHandle(context.agentRequestId);
  ASSERT_NE(request, nullptr);
  for (const char* origin : {"NODEA", "NODEAB", "NODEC", "NODEB"}) {
    std::vector<char> row = Encode({origin, "n", 0, 0});
    if (request->CheckForException(row.data())) request->InsertRow(row.data());
  }
  ASSERT_EQ(request->NumDataItems(), 2u);
  EXPECT_EQ(Field(request->Data(0), 0, 32), "NODEA");
  EXPECT_EQ(Field(request->Data(1), 0, 32), "NODEC");
  request->Drop();
}

TEST_F(Sampling, RedriveMovesAnExpiredRequestPastThePresent) {
  FakeManager* table = Table("REDRIVE");
  StartDetail d = Detail(IntfEvent, 60000, "", "");
  ContextInfo context{5, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  vexo* request = vexo::UseHandle(context.agentRequestId);
  request->Redrive();  // not deferred: nothing changes
  EXPECT_EQ(request->_get_sampletype(), IntfEvent);
  EXPECT_FALSE(request->QueryState(VEXO_STATE_REDRIVE));
  request->Defer();
  EXPECT_TRUE(request->Deferred());
  long now = time(nullptr);
  request->SetExpireTime(static_cast<unsigned long>(now - 600));
  request->Redrive();
  EXPECT_EQ(request->_get_sampletype(), IntfEvent);
  EXPECT_TRUE(request->QueryState(VEXO_STATE_REDRIVE));
  EXPECT_GE(request->ExpireTime() + 60, now);
  EXPECT_LE(request->ExpireTime(), now);
  request->Drop();
}

// Rows that could not be sent while the agent ran alone go out ahead of the next sample.
class SavingServices : public AgentServiceLayer {
 public:
  SavingServices() : AgentServiceLayer(Novem_AgentServices()) {}
  bool AutonomousManager() override { return true; }
  bool NoSituationSaved() override { return saved.empty(); }
  char* GroupSituationRows(vexo*, uint32_t room, uint32_t* rows, uint32_t* offset, uint32_t* size) override {
    *rows = static_cast<uint32_t>(saved.size() / kFakeRowSize);
    *offset = static_cast<uint32_t>(saved.size());
    *size = static_cast<uint32_t>(saved.size()) + room;
    char* block = new char[*size];
    memcpy(block, saved.data(), saved.size());
    return block;
  }
  void AddSituationRowData(vexo*, uint32_t rowSize, uint32_t rows, const char* data) override {
    saved.insert(saved.end(), data, data + static_cast<size_t>(rowSize) * rows);
  }
  void RemoveSavedRows(vexo*) override {
    saved.clear();
    ++removed;
  }
  std::vector<char> saved;
  int removed = 0;
};

class ConnectedManager : public RecordingManager {
 public:
  const char* CurrentServer() override { return "SERVER"; }
};

TEST(Autonomous, SavedRowsGoOutAheadOfTheNextSample) {
  auto& server = *new ConnectedManager();
  RemoteManager::Install(&server);
  static SavingServices services;
  AgentServices* installed = Novem_AgentServices();
  Novem_SetAgentServices(&services);
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  auto* table = new FakeManager("APP", "AUTOTAB", &source);
  ASSERT_EQ(TableManager::RegisterWithManager(table), 0);
  StartDetail d = Detail(IntfEvent, 1000, "SIT", "");
  ContextInfo context{44, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  vexo* r = vexo::UseHandle(context.agentRequestId);
  server.sampleStatus = static_cast<int>(VEXO_ST_NOT_CONNECTED);
  r->InsertRow(Encode({"N", "first", 1, 0}).data());
  r->Dispatch();
  EXPECT_EQ(services.saved.size(), kFakeRowSize);
  server.sampleStatus = 0;
  r->InsertRow(Encode({"N", "second", 2, 0}).data());
  r->Dispatch();
  auto samples = server.Samples();
  ASSERT_EQ(samples.size(), 2u);
  ASSERT_EQ(samples[1].rows.size(), 2u);
  EXPECT_EQ(Field(samples[1].rows[0].data(), 32, 16), "first");
  EXPECT_EQ(Field(samples[1].rows[1].data(), 32, 16), "second");
  EXPECT_TRUE(services.saved.empty());
  EXPECT_EQ(services.removed, 1);
  r->Drop();
  Novem_SetAgentServices(installed);
}

// The capacity callers see grows by the allocation default; every row inserted stays as it
// was through each growth of the block beneath, in large samples too.
TEST(RowBuffer, GrowsByTheAllocationDefaultAndKeepsEveryRow) {
  auto& server = *new RecordingManager();
  RemoteManager::Install(&server);
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  auto* table = new FakeManager("APP", "ROWBUFTAB", &source);
  ASSERT_EQ(TableManager::RegisterWithManager(table), 0);
  ContextInfo context{46, 0};
  ASSERT_EQ(table->AddRequest(Detail(IntfEvent, 1000, "SIT", ""), &context), 0);
  vexo* r = vexo::UseHandle(context.agentRequestId);
  ASSERT_NE(r, nullptr);
  struct Case {
    uint32_t growth;
    int rows;
  };
  for (const Case& c : {Case{1, 1}, Case{1, 300}, Case{2, 1001}, Case{10, 10000}, Case{7, 2500}}) {
    SCOPED_TRACE(testing::Message() << "growth " << c.growth << ", rows " << c.rows);
    r->Clear();
    EXPECT_EQ(r->NumRowsAllocated(), 0u);
    r->SetAllocationDefault(c.growth);
    for (int i = 0; i < c.rows; ++i) {
      ASSERT_EQ(r->InsertRow(Encode({"N", "row" + std::to_string(i), i, 0}).data()), 0);
      const uint32_t inserted = static_cast<uint32_t>(i) + 1;
      ASSERT_EQ(r->NumRowsAllocated(), (inserted + c.growth - 1) / c.growth * c.growth);
    }
    ASSERT_EQ(r->NumDataItems(), static_cast<uint32_t>(c.rows));
    for (int i = 0; i < c.rows; ++i) {
      ASSERT_EQ(std::memcmp(r->Data(i), Encode({"N", "row" + std::to_string(i), i, 0}).data(),
                            kFakeRowSize),
                0)
          << "row " << i;
    }
    // A new sample reuses the capacity.
    const uint32_t capacity = r->NumRowsAllocated();
    r->ClearCount();
    ASSERT_EQ(r->InsertRow(Encode({"N", "again", 1, 0}).data()), 0);
    EXPECT_EQ(r->NumRowsAllocated(), capacity);
    EXPECT_EQ(Field(r->Data(0), 32, 16), "again");
  }
  r->Drop();
}

// A row built at the free row and committed is the row InsertRow would have copied in;
// a full buffer has no free row, and InsertRow grows it as before.
TEST(RowBuffer, RowsBuiltInTheFreeRowJoinTheSampleLikeInsertedOnes) {
  auto& server = *new RecordingManager();
  RemoteManager::Install(&server);
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  auto* table = new FakeManager("APP", "FREEROWTAB", &source);
  ASSERT_EQ(TableManager::RegisterWithManager(table), 0);
  ContextInfo context{47, 0};
  ASSERT_EQ(table->AddRequest(Detail(IntfEvent, 1000, "SIT", ""), &context), 0);
  vexo* r = vexo::UseHandle(context.agentRequestId);
  ASSERT_NE(r, nullptr);
  r->Clear();
  r->SetAllocationDefault(3);
  EXPECT_EQ(r->FreeRow(), nullptr);  // nothing allocated yet
  EXPECT_EQ(r->CommitRow(), 1);
  EXPECT_EQ(r->NumDataItems(), 0u);
  constexpr int kRows = 10;
  for (int i = 0; i < kRows; ++i) {
    std::vector<char> row = Encode({"N", "row" + std::to_string(i), i, 0});
    char* free = r->FreeRow();
    if (free == nullptr) {
      EXPECT_EQ(r->NumDataItems(), r->NumRowsAllocated()) << "row " << i;
      ASSERT_EQ(r->InsertRow(row.data()), 0);
      continue;
    }
    ASSERT_EQ(free, r->Data(static_cast<int>(r->NumDataItems())));
    // A row built there but dropped is not part of the sample and is built over next.
    std::vector<char> dropped = Encode({"N", "dropped", -1, 0});
    std::memcpy(free, dropped.data(), kFakeRowSize);
    ASSERT_EQ(r->FreeRow(), free);
    std::memcpy(free, row.data(), kFakeRowSize);
    ASSERT_EQ(r->CommitRow(), 0);
  }
  ASSERT_EQ(r->NumDataItems(), static_cast<uint32_t>(kRows));
  EXPECT_EQ(r->NumRowsAllocated(), 12u);
  for (int i = 0; i < kRows; ++i)
    EXPECT_EQ(std::memcmp(r->Data(i), Encode({"N", "row" + std::to_string(i), i, 0}).data(),
                          kFakeRowSize),
              0)
        << "row " << i;
  r->Drop();
}

// Only a request with no predicate and no distribution list that applies passes every
// row unchecked.
TEST(RowBuffer, PassesEveryRowOnlyWithoutThresholdsOrADistributionList) {
  auto& server = *new RecordingManager();
  RemoteManager::Install(&server);
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  struct Case {
    const char* label;
    _IntfSampleType type;
    std::initializer_list<Threshold> thresholds;
    bool passes;
  };
  const Case cases[] = {
      {"interval, no thresholds", IntfInterval, {}, true},
      {"event, no thresholds", IntfEvent, {}, false},
      {"interval, a threshold", IntfInterval, {{IntfGT, "VALUE", "90"}}, false},
  };
  uint32_t id = 60;
  for (const Case& c : cases) {
    auto* table = new FakeManager("APP", ("PASSTAB" + std::to_string(id)).c_str(), &source);
    ASSERT_EQ(TableManager::RegisterWithManager(table), 0) << c.label;
    ContextInfo context{++id, 0};
    Novem_Predicate* predicate = c.thresholds.size() == 0 ? nullptr : Thresholds(c.thresholds);
    StartDetail d = Detail(c.type, 1000, "SIT", "", predicate);
    ASSERT_EQ(table->AddRequest(std::move(d), &context), 0) << c.label;
    vexo* r = vexo::UseHandle(context.agentRequestId);
    ASSERT_NE(r, nullptr) << c.label;
    EXPECT_EQ(r->PassesEveryRow(), c.passes) << c.label;
    r->Drop();
  }
}

TEST(SendTo, RowsGoToTheNamedDestination) {
  auto& server = *new RecordingManager();
  RemoteManager::Install(&server);
  static RecordingManager* destination = nullptr;
  static std::string named;
  RemoteManager::SetSendtoFactory([](const char* where) -> RemoteManager* {
    named = where;
    destination = new RecordingManager();
    return destination;
  });
  FakeSource& source = *new FakeSource();  // outlives requests the timer may still sample
  auto* table = new FakeManager("APP", "SENDTAB", &source);
  ASSERT_EQ(TableManager::RegisterWithManager(table), 0);
  StartDetail d = Detail(IntfEvent, 1000, "SIT", "SENDTO(ip.pipe:other(1918))");
  ContextInfo context{45, 0};
  ASSERT_EQ(table->AddRequest(std::move(d), &context), 0);
  EXPECT_EQ(named, "ip.pipe:other(1918)");
  vexo* r = vexo::UseHandle(context.agentRequestId);
  r->InsertRow(Encode({"N", "x", 1, 0}).data());
  r->Dispatch();
  ASSERT_NE(destination, nullptr);
  EXPECT_EQ(destination->Samples().size(), 1u);
  EXPECT_TRUE(server.Samples().empty());
  r->Stopped(5);
  EXPECT_EQ(destination->Stops().size(), 1u);
  r->Drop();
  RemoteManager::SetSendtoFactory(nullptr);
}

}  // namespace
}  // namespace agenttest
