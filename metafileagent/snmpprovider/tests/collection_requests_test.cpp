// Start and stop requests of MIB collection on SNMP workers: which worker serves a table,
// the interval it polls at as requests come and go, the requests one start queues for
// every table of an application, and the stops by application, table and agents.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mib_model.h"
#include "qtest/trace_capture.h"
#include "snmp_settings.h"
#include "test_anchor.h"
#include "worker_use.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_worker.h"
#include "xdpudp/storage.h"

namespace {

// The provider's number settings through the typed reader: the interval of a start
// request without INTERVAL= and the key tables' time to live. A text that is no number in
// range is refused with a trace and the default used.
TEST(SnmpSettings, TextsThatAreNoNumberInRangeKeepTheDefault) {
  struct Case {
    const qfn::IntSetting& setting;
    const char* text;
    int64_t value;
    bool refused;
  };
  const Case cases[] = {
      {xdpudp::snmp::kRequestMibGetInterval, "", 300, false},
      {xdpudp::snmp::kRequestMibGetInterval, "45", 45, false},
      {xdpudp::snmp::kRequestMibGetInterval, "1", 1, false},
      {xdpudp::snmp::kRequestMibGetInterval, "45x", 300, true},
      {xdpudp::snmp::kRequestMibGetInterval, "0", 300, true},
      {xdpudp::snmp::kRequestMibGetInterval, "99999999999", 300, true},
      {xdpudp::snmp::kNetDataTTL, "", 14400, false},
      {xdpudp::snmp::kNetDataTTL, "0", 0, false},
      {xdpudp::snmp::kNetDataTTL, "31536000", 31536000, false},
      {xdpudp::snmp::kNetDataTTL, "31536001", 14400, true},
      {xdpudp::snmp::kNetDataTTL, "-1", 14400, true},
      {xdpudp::snmp::kNetDataTTL, "4h", 14400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting.name) + "=" + c.text);
    QAV0_PutEnv((std::string(c.setting.name) + "=" + c.text).c_str());
    qtest::TraceCapture trace("ERROR");
    EXPECT_EQ(xdpudp::snmp::Read(c.setting), c.value);
    EXPECT_EQ(trace.Has(std::string("setting ") + c.setting.name + "=" + c.text + " refused"),
              c.refused);
    QAV0_PutEnv((std::string(c.setting.name) + "=").c_str());
  }
}

// Read once per process; a second ctest entry runs this with the setting at "45x",
// which is refused: 300, not the 45 its leading digits make.
TEST(SnmpSettings, TheDefaultIntervalOfAStartRequest) {
  EXPECT_EQ(QAVP_SNMPdefaultMIBgetInterval(), 300);
}

using xdpudp::testing::TestAnchor;

// A row the link holds until the test lets it go, so that a request can be caught while
// it sends one.
struct RowGate {
  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;
  bool reached = false;
};

// The runtime's table with a link that counts the rows (an agent's row deletion) and
// hands the source back at once, or once the gate opens.
class RuntimeEnvironment : public ::testing::Environment {
 public:
  static int& Rows() {
    static int rows = 0;
    return rows;
  }
  static RowGate& Gate() {
    static RowGate gate;
    return gate;
  }
  void SetUp() override {
    QAVP_RuntimeServices table = xdpudp::RuntimeTable();
    table.QueueAndWaitDCHstatus = [](DP_Anchor*, ProcessEntry*, SourceEntry* source) {
      ++Rows();
      RowGate& gate = Gate();
      std::unique_lock<std::mutex> hold(gate.lock);
      gate.reached = true;
      gate.changed.notify_all();
      gate.changed.wait_for(hold, std::chrono::seconds(20), [&] { return !gate.closed; });
      QAVP_UpdateSourceEntryState(source, QAVP_Active);
    };
    QAVP_RegisterRuntimeServices(&table);
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

constexpr int kWorkers = 4;

// SNMP workers busy with a request each (as the worker task is while it runs one), not
// yet serving a table; requests are made as the collector's link makes them.
class Requests : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kWorkers; ++i) {
      ActionWorkerTaskEntry& w = workers_[i];
      QAV0_InitializeMutex(&w.WorkerMutex);
      QAV0_InitializeCondVar(&w.WorkerCondition);
      w.ActionWorkerType = QAVP_ACTION_SNMP;
      w.ActionWorkerStatus = AWbusy;
      w.pWorkerTaskExtension = &extensions_[i];
      w.pNext = i + 1 < kWorkers ? &workers_[i + 1] : nullptr;
      extensions_[i].Interval = 0x7FFFFFFF;
    }
    anchor_->pAW = &workers_[0];
  }
  void TearDown() override {
    anchor_->pAW = nullptr;
    anchor_->pAutomationQueue = nullptr;
    for (ActionEntry* e = anchor_->pXE; e != nullptr; e = e->pNext) {
      QAVP_FreeMonitorAgentNameList(e->pSNMPGetTargetAgentNameList);
      e->pSNMPGetTargetAgentNameList = nullptr;
    }
    xdpudp::FreeActionEntries(anchor_.get());
    for (SNMPWorkerTaskExtension& e : extensions_)
      while (SNMPMonitorNodeEntry* entry = e.pSMNE) {
        e.pSMNE = entry->pNext;
        QAVP_SNMPfreeMonitorNodeEntry(nullptr, nullptr, entry);
      }
    for (SNMPWorkerTaskExtension& e : extensions_) QAV0_FreeStorage(&e.ActionInfo);
    for (ActionWorkerTaskEntry& w : workers_) {
      qth::pthread_cond_destroy(&w.WorkerCondition);
      qth::pthread_mutex_destroy(&w.WorkerMutex);
    }
  }

  ActionEntry* Request(const char* name, const std::string& parameter, int id,
                       const char* owner = "SIT1", bool takeAction = false) {
    ActionEntry* e = QAVP_AllocateActionEntry(anchor_.get());
    e->ActionName = xdpudp::CopyActionText(name);
    e->ActionOwner = xdpudp::CopyActionText(owner);
    e->ActionParm = xdpudp::CopyActionText(parameter.c_str());
    e->SourceNode = xdpudp::CopyActionText("node1");
    e->ActionID = id;
    e->ActionType = QAVP_ACTION_SNMP;
    e->SNMPActionFlag = takeAction ? 1 : 0;
    e->ActionFieldCount = 5;
    e->ActionStatus = 0;
    e->AutoStartEntry = 1;
    return e;
  }
  // A start on worker i; its result.
  int Start(int i, const std::string& parameter, int id, ActionEntry** entry = nullptr) {
    ActionEntry* e = Request("SNMPSTARTGET", parameter, id);
    if (entry != nullptr) *entry = e;
    return QAVP_SNMPstartGetProcess(anchor_.get(), e, &workers_[i]);
  }
  int Interval(int i) {
    std::lock_guard<std::mutex> hold(extensions_[i].SWKEparameterLock);
    return extensions_[i].Interval;
  }
  std::vector<std::string> Queued() {
    std::vector<std::string> out;
    for (ActionEntry* e = anchor_->pAutomationQueue; e != nullptr; e = e->pNextQueue)
      out.push_back(std::string(e->ActionName) + " " + e->ActionParm);
    return out;
  }

  TestAnchor anchor_{QAVP_DP_SNMP};
  snmp_test::Mib2 mib_{anchor_.get()};
  ActionWorkerTaskEntry workers_[kWorkers] = {};
  SNMPWorkerTaskExtension extensions_[kWorkers];
};

const std::string kSystem = "APPLNAME=MIB-2 ATTRGROUP=system AGENTINFO=(127.0.0.1) ";

TEST_F(Requests, OneWorkerServesATableAtTheSmallestIntervalAndRaisesItWhenItsSetterStops) {
  ActionEntry* slow = nullptr;
  ActionEntry* middle = nullptr;
  ActionEntry* fast = nullptr;
  EXPECT_EQ(Start(0, kSystem + "INTERVAL=120", 1, &slow), 1);
  EXPECT_EQ(Start(1, kSystem + "INTERVAL=60", 2, &fast), 0);
  EXPECT_EQ(fast->ActionStatus, 0);
  EXPECT_EQ(fast->pAW, &workers_[0]) << "the busy worker that serves the table takes it";
  EXPECT_EQ(Interval(0), 60);
  EXPECT_EQ(extensions_[0].ActionInterestCount, 2);
  EXPECT_EQ(extensions_[1].pSNMPmibGroup, nullptr);

  // Two requests: the 60-second one stops and the interval stays.
  ActionEntry* stop = Request("SNMPSTOPGET", "", 2);
  QAVP_SNMPstopGetProcess(anchor_.get(), stop);
  EXPECT_EQ(stop->ActionStatus, 0);
  EXPECT_EQ(Interval(0), 60);
  EXPECT_EQ(extensions_[0].ActionInterestCount, 1);
  EXPECT_EQ(fast->pAW, nullptr) << "a request that did not bind the worker is handed back";
  EXPECT_EQ(fast->ActionWorkState, 1);

  // Three requests of 120, 90 and 60: the 60-second one stops and 90 follows.
  EXPECT_EQ(Start(2, kSystem + "INTERVAL=90", 3, &middle), 0);
  EXPECT_EQ(Start(3, kSystem + "INTERVAL=60", 4, &fast), 0);
  EXPECT_EQ(Interval(0), 60);
  QAVP_SNMPstopGetProcess(anchor_.get(), Request("SNMPSTOPGET", "", 4));
  EXPECT_EQ(Interval(0), 90);
  EXPECT_EQ(extensions_[0].ActionInterestCount, 2);
  EXPECT_NE(slow->pAW, nullptr);
  EXPECT_NE(extensions_[0].pSMNE, nullptr) << "the agent is still wanted";
}

TEST_F(Requests, IntervalsBelowThirtyAreRaisedAndATablesOwnIntervalWins) {
  struct Case {
    const char* interval;
    int tableInterval;
    int expected;
  };
  const Case cases[] = {{"INTERVAL=10", 0, 30},
                        {"INTERVAL=300", 20, 30},
                        {"INTERVAL=45", 0, 45},
                        {"", 0, 300},
                        {"INTERVAL=600", 120, 120}};
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.interval) + " table " + std::to_string(c.tableInterval));
    mib_.system->SampleInterval = c.tableInterval;
    extensions_[0].pSNMPmibAppl = nullptr;
    extensions_[0].pSNMPmibGroup = nullptr;
    extensions_[0].ActionInterestCount = 0;
    extensions_[0].Interval = 0x7FFFFFFF;
    ActionEntry* start = nullptr;
    EXPECT_EQ(Start(0, kSystem + c.interval, ++id, &start), 1);
    EXPECT_EQ(Interval(0), c.expected);
    EXPECT_EQ(start->CollectionInterval, c.expected);
    if (c.tableInterval > 0) {
      EXPECT_EQ(mib_.system->SampleInterval, c.expected);
    }
    while (SNMPMonitorNodeEntry* entry = extensions_[0].pSMNE) {
      extensions_[0].pSMNE = entry->pNext;
      QAVP_SNMPfreeMonitorNodeEntry(nullptr, nullptr, entry);
    }
    QAV0_FreeStorage(&extensions_[0].ActionInfo);
  }
}

TEST_F(Requests, AStartWithoutTableQueuesOneRequestPerCollectableTable) {
  ActionEntry* start = nullptr;
  EXPECT_EQ(Start(0, "APPLNAME=MIB-2 AGENTINFO=(127.0.0.1) INTERVAL=60", 1, &start), 0);
  EXPECT_EQ(start->ActionStatus, 0);
  EXPECT_EQ(Start(1, "APPLNAME=MIB-2 ATTRGROUP= AGENTINFO=(127.0.0.1)", 2), 0);
  const std::vector<std::string> expected = {
      "SNMPSTARTGET APPLNAME=MIB-2 AGENTINFO=(127.0.0.1) INTERVAL=60 ATTRGROUP=SYSTEM",
      "SNMPSTARTGET APPLNAME=MIB-2 AGENTINFO=(127.0.0.1) INTERVAL=60 ATTRGROUP=IFTABLE",
      "SNMPSTARTGET APPLNAME=MIB-2 AGENTINFO=(127.0.0.1) INTERVAL=60 ATTRGROUP=IPADDRTABLE",
      "SNMPSTARTGET APPLNAME=MIB-2 ATTRGROUP=SYSTEM AGENTINFO=(127.0.0.1)",
      "SNMPSTARTGET APPLNAME=MIB-2 ATTRGROUP=IFTABLE AGENTINFO=(127.0.0.1)",
      "SNMPSTARTGET APPLNAME=MIB-2 ATTRGROUP=IPADDRTABLE AGENTINFO=(127.0.0.1)"};
  EXPECT_EQ(Queued(), expected);
  for (ActionEntry* e = anchor_->pAutomationQueue; e != nullptr; e = e->pNextQueue) {
    EXPECT_STREQ(e->ActionOwner, "SIT1");
    EXPECT_STREQ(e->SourceNode, "node1");
    EXPECT_EQ(e->ActionFieldCount, 5);
  }
  EXPECT_EQ(extensions_[0].pSNMPmibGroup, nullptr);
}

TEST_F(Requests, RefusedStartsCarryTheirStatus) {
  struct Case {
    std::string parameter;
    int status;
  };
  const Case cases[] = {
      {"ATTRGROUP=system AGENTINFO=(127.0.0.1)", 3},
      {"APPLNAME=MIB-2 ATTRGROUP=system", 3},
      {"APPLNAME=NOSUCH ATTRGROUP=system AGENTINFO=(127.0.0.1)", 2},
      {"APPLNAME=MIB-2 ATTRGROUP=nosuch AGENTINFO=(127.0.0.1)", 2},
      {"APPLNAME=MIB-2 ATTRGROUP=system AGENTINFO=()", 9},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    ActionEntry* start = nullptr;
    EXPECT_EQ(Start(0, c.parameter, ++id, &start), 0);
    EXPECT_EQ(start->ActionStatus, c.status);
    EXPECT_EQ(extensions_[0].pSNMPmibGroup, nullptr) << "a refused start binds no worker";
    EXPECT_EQ(extensions_[0].ActionInterestCount, 0);
  }
  ActionEntry* redirected = nullptr;
  EXPECT_EQ(Start(0, "APPLNAME=MIB-2 ATTRGROUP=ipRouteText AGENTINFO=(127.0.0.1)", 99, &redirected),
            0);
  EXPECT_EQ(redirected->ActionStatus, 0) << "a redirected table is passed over";
  EXPECT_EQ(extensions_[0].pSNMPmibGroup, nullptr);
}

TEST_F(Requests, TakeActionStopsByTableAndAgents) {
  ActionEntry* first = nullptr;
  ActionEntry* second = nullptr;
  ASSERT_EQ(Start(0, "APPLNAME=MIB-2 ATTRGROUP=system AGENTINFO=(127.0.0.1,127.0.0.2)", 1, &first),
            1);
  ASSERT_EQ(Start(1, kSystem, 2, &second), 0);

  // Nobody collects ifTable.
  ActionEntry* never =
      Request("SNMPSTOPGET", "APPLNAME=MIB-2 ATTRGROUP=ifTable AGENTINFO=(a)", 3, "SIT1", true);
  QAVP_SNMPstopGetSpecial(anchor_.get(), never);
  EXPECT_EQ(never->ActionStatus, 10);
  EXPECT_STREQ(never->ActionResult, "Monitoring never started");

  // An agent nobody collects gives no list.
  ActionEntry* none =
      Request("SNMPSTOPGET", "APPLNAME=MIB-2 ATTRGROUP=system AGENTINFO=()", 4, "SIT1", true);
  QAVP_SNMPstopGetSpecial(anchor_.get(), none);
  EXPECT_EQ(none->ActionStatus, 9);

  // One named agent goes (its row deletion is sent), the other stays.
  const int rows = RuntimeEnvironment::Rows();
  ActionEntry* one = Request("SNMPSTOPGET", "APPLNAME=mib-2 ATTRGROUP=system AGENTINFO=(127.0.0.2)",
                             5, "SIT1", true);
  QAVP_SNMPstopGetSpecial(anchor_.get(), one);
  EXPECT_EQ(one->ActionStatus, 0);
  EXPECT_EQ(RuntimeEnvironment::Rows(), rows + 1);
  EXPECT_STREQ(one->ActionParm, "APPLNAME=mib-2 ATTRGROUP=SYSTEM AGENTINFO=(127.0.0.2)");
  ASSERT_NE(extensions_[0].pSMNE, nullptr);
  EXPECT_STREQ(extensions_[0].pSMNE->AddressText, "127.0.0.1");
  EXPECT_EQ(extensions_[0].pSMNE->pNext, nullptr);

  // "*" ends the worker and releases every request bound to it but the one it runs.
  ActionEntry* all =
      Request("SNMPSTOPGET", "APPLNAME=MIB-2 ATTRGROUP=system AGENTINFO=(*)", 6, "SIT1", true);
  QAVP_SNMPstopGetSpecial(anchor_.get(), all);
  EXPECT_EQ(all->ActionStatus, 0);
  EXPECT_EQ(workers_[0].ActionWorkerStatus, AWshutdown);
  EXPECT_EQ(second->ActionEntryInUse, 0) << "released";
  EXPECT_EQ(first->ActionEntryInUse, 1) << "the worker's own request ends with the worker";
  EXPECT_EQ(first->pAW, nullptr);
}

// A stop of one agent works on the serving worker's extension from another worker's
// thread: the serving worker's end waits until the stop is done with it.
TEST_F(Requests, AWorkersEndWaitsForTheStopUsingIt) {
  ASSERT_EQ(Start(0, "APPLNAME=MIB-2 ATTRGROUP=system AGENTINFO=(127.0.0.1,127.0.0.2)", 1), 1);
  RowGate& gate = RuntimeEnvironment::Gate();
  {
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.closed = true;
    gate.reached = false;
  }
  ActionEntry* stop = Request(
      "SNMPSTOPGET", "APPLNAME=MIB-2 ATTRGROUP=system AGENTINFO=(127.0.0.2)", 2, "SIT1", true);
  auto stopped =
      std::async(std::launch::async, [&] { QAVP_SNMPstopGetSpecial(anchor_.get(), stop); });
  {
    std::unique_lock<std::mutex> hold(gate.lock);
    EXPECT_TRUE(gate.changed.wait_for(hold, std::chrono::seconds(10), [&] { return gate.reached; }))
        << "the stop sent no row deletion";
  }
  // The stop sends the agent's row deletion now, the worker's extension in its hands.
  auto ended = std::async(std::launch::async,
                          [&] { xdpudp::snmp::WaitForWorkerUses(anchor_.get(), &extensions_[0]); });
  EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the worker's end did not wait for the stop";
  {
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.closed = false;
  }
  gate.changed.notify_all();
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(stop->ActionStatus, 0);
  EXPECT_EQ(extensions_[0].Users, 0);
}

// A worker out of the chain, or one that left its table (the first step of its reset), is
// ending: a stop of a start it served leaves it alone. Its count would go below the reset's
// zero and stay there for the worker's next table, and the start would go to the
// automation server while the ending worker finishes it too.
TEST_F(Requests, AStopLeavesAnEndingWorkerAlone) {
  const struct {
    const char* name;
    bool outOfTheChain;  // else out of its table
  } cases[] = {{"out of the chain", true}, {"left its table", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    for (SNMPWorkerTaskExtension& e : extensions_) {
      e.pSNMPmibAppl = nullptr;
      e.pSNMPmibGroup = nullptr;
      e.CurrentAction = nullptr;
      e.ActionInterestCount = 0;
    }
    SetUp();
    ActionEntry* fast = nullptr;
    ASSERT_EQ(Start(0, kSystem + "INTERVAL=120", 1), 1);
    ASSERT_EQ(Start(1, kSystem + "INTERVAL=60", 2, &fast), 0);
    ASSERT_EQ(fast->pAW, &workers_[0]);
    if (c.outOfTheChain)
      anchor_->pAW = &workers_[1];
    else
      extensions_[0].pSNMPmibGroup = nullptr;
    QAVP_SNMPstopGetProcess(anchor_.get(), Request("SNMPSTOPGET", "", 2));
    EXPECT_EQ(extensions_[0].ActionInterestCount, 2);
    EXPECT_EQ(Interval(0), 60);
    EXPECT_EQ(fast->pAW, &workers_[0]);
    EXPECT_EQ(fast->ActionWorkState, 0);
    EXPECT_TRUE(Queued().empty()) << "the start went to the automation server";
    EXPECT_EQ(extensions_[0].Users, 0);
  }
}

// A stop looks for the smallest interval of the other starts on its worker while one of
// them is made and released again and again on another thread (its worker or the
// automation server ends it): the stop reads an entry's name only while the release cannot
// free it, and still counts the start while it is active.
TEST_F(Requests, AStopMeetsTheReleaseOfAnotherStartOnItsWorker) {
  ASSERT_EQ(Start(0, kSystem + "INTERVAL=120", 1), 1);
  ASSERT_EQ(Start(1, kSystem + "INTERVAL=90", 2), 0);
  std::atomic<int> counted{0};
  std::atomic<bool> done{false};
  auto churn = std::async(std::launch::async, [&] {
    while (!done) {
      ActionEntry* other = QAVP_AllocateActionEntry(anchor_.get());
      ASSERT_NE(other, nullptr);
      BSS1_GetLock(&other->EntryLock);
      other->ActionName = xdpudp::CopyActionText("SNMPSTARTGET");
      other->ActionOwner = xdpudp::CopyActionText("SIT2");
      other->ActionType = QAVP_ACTION_SNMP;
      other->CollectionInterval = 75;
      other->pAW = &workers_[0];
      BSS1_ReleaseLock(&other->EntryLock);
      // Active for a moment, as a start is while its worker serves it.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      QAVP_ReleaseActionEntry(other);
    }
  });
  const auto begin = std::chrono::steady_clock::now();
  for (int id = 10;; ++id) {
    const auto spent = std::chrono::steady_clock::now() - begin;
    if ((spent > std::chrono::milliseconds(500) && counted > 0) || spent > std::chrono::seconds(10))
      break;
    ASSERT_EQ(Start(2, kSystem + "INTERVAL=60", id), 0);
    QAVP_SNMPstopGetProcess(anchor_.get(), Request("SNMPSTOPGET", "", id));
    const int interval = Interval(0);
    ASSERT_TRUE(interval == 75 || interval == 90) << interval;
    if (interval == 75) ++counted;
  }
  done = true;
  churn.get();
  EXPECT_GT(counted.load(), 0) << "the stop never met the other start while it was active";
  EXPECT_EQ(extensions_[0].ActionInterestCount, 2);
}

// A stop of one start and a stop of every collection of its worker meet: the stop of the
// start withdraws its agent (held at the row deletion) when the other one ends the start.
// Only one of them ends it: a start both released and handed back to the automation server
// would be released twice, the second time as another request's entry.
TEST_F(Requests, AStopOfOneStartAndAStopOfItsWorkerEndTheStartOnce) {
  ASSERT_EQ(Start(0, "APPLNAME=MIB-2 ATTRGROUP=system AGENTINFO=(127.0.0.1)", 1), 1);
  ActionEntry* joined = nullptr;
  ASSERT_EQ(Start(1, "APPLNAME=MIB-2 ATTRGROUP=system AGENTINFO=(127.0.0.3)", 2, &joined), 0);
  RowGate& gate = RuntimeEnvironment::Gate();
  {
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.closed = true;
    gate.reached = false;
  }
  auto open = [&] {
    {
      std::lock_guard<std::mutex> hold(gate.lock);
      gate.closed = false;
    }
    gate.changed.notify_all();
  };
  ActionEntry* one = Request("SNMPSTOPGET", "", 2);
  auto stoppedOne =
      std::async(std::launch::async, [&] { QAVP_SNMPstopGetProcess(anchor_.get(), one); });
  {
    std::unique_lock<std::mutex> hold(gate.lock);
    EXPECT_TRUE(gate.changed.wait_for(hold, std::chrono::seconds(10), [&] { return gate.reached; }))
        << "the stop of the start sent no row deletion";
  }
  ActionEntry* all =
      Request("SNMPSTOPGET", "APPLNAME=MIB-2 ATTRGROUP=system AGENTINFO=(*)", 3, "SIT1", true);
  auto stoppedAll =
      std::async(std::launch::async, [&] { QAVP_SNMPstopGetSpecial(anchor_.get(), all); });
  // The stop of every collection has walked the starts once it unbinds this one; its release
  // of the start waits for the other stop, which holds the start.
  bool walked = false;
  for (int i = 0; i < 1000 && !walked; ++i) {
    BSS1_GetLock(&joined->EntryLock);
    walked = joined->pAW == nullptr;
    BSS1_ReleaseLock(&joined->EntryLock);
    if (!walked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(walked) << "the stop of every collection did not reach the start";
  open();
  EXPECT_EQ(stoppedOne.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(stoppedAll.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  bool handedBack = false;
  for (ActionEntry* e = anchor_->pAutomationQueue; e != nullptr; e = e->pNextQueue)
    handedBack = handedBack || e == joined;
  const bool released = joined->ActionEntryInUse == 0;
  EXPECT_NE(handedBack, released) << "handed back " << handedBack << ", released " << released;
  EXPECT_EQ(one->ActionStatus, 0);
  EXPECT_EQ(all->ActionStatus, 0);
  EXPECT_EQ(extensions_[0].Users, 0);
}

// A stop of every collection of a worker comes while a start that joins the worker is still
// adding its agents (held here at the interval, which the serving worker's parameter lock
// guards): the start names the worker only when it is done with its entry, so the stop
// neither releases it under the start's hands nor misses it once it is named.
TEST_F(Requests, AStopOfEveryCollectionMeetsAStartStillJoiningTheWorker) {
  ASSERT_EQ(Start(0, kSystem, 1), 1);
  std::unique_lock<std::mutex> parameters(extensions_[0].SWKEparameterLock);
  std::promise<ActionEntry*> made;
  auto started = std::async(std::launch::async, [&] {
    ActionEntry* e = Request("SNMPSTARTGET", kSystem + "INTERVAL=60", 2);
    made.set_value(e);
    return QAVP_SNMPstartGetProcess(anchor_.get(), e, &workers_[1]);
  });
  ActionEntry* joining = made.get_future().get();
  // The start has chosen the serving worker once it holds a use of it.
  bool chosen = false;
  for (int i = 0; i < 1000 && !chosen; ++i) {
    BSS1_GetLock(&anchor_->GlobalActionTaskLock);
    chosen = extensions_[0].Users == 1;
    BSS1_ReleaseLock(&anchor_->GlobalActionTaskLock);
    if (!chosen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(chosen) << "the start did not choose the serving worker";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ActionEntry* all =
      Request("SNMPSTOPGET", "APPLNAME=MIB-2 ATTRGROUP=system AGENTINFO=(*)", 3, "SIT1", true);
  // The stop signals the worker under the parameter lock: it has walked the starts then.
  auto stopped =
      std::async(std::launch::async, [&] { QAVP_SNMPstopGetSpecial(anchor_.get(), all); });
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  parameters.unlock();
  ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(started.get(), 0);
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(joining->ActionEntryInUse, 1) << "released while it still joined the worker";
  EXPECT_EQ(joining->ActionStatus, 0);
  EXPECT_EQ(joining->pAW, &workers_[0]) << "the start does not name the worker it joined";
  EXPECT_EQ(joining->EndTaken, 0) << "nobody has ended the start yet";
  EXPECT_NE(joining->pSNMPGetTargetAgentNameList, nullptr);
  EXPECT_EQ(extensions_[0].ActionInterestCount, 2);
}

// The stops of other workers read a start's worker link under the start's lock, so every
// change of the link waits for that lock: the link a start sets as it joins the serving
// worker, and the link a stop clears as it hands the start back (caught at the row deletion
// of the start's agent, before it does).
TEST_F(Requests, AStartsWorkerLinkChangesOnlyUnderItsLock) {
  struct Case {
    const char* name;
    bool stop;  // else the join
  } const cases[] = {{"the start joins the worker", false}, {"a stop hands the start back", true}};
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    for (SNMPWorkerTaskExtension& e : extensions_) {
      e.pSNMPmibAppl = nullptr;
      e.pSNMPmibGroup = nullptr;
      e.CurrentAction = nullptr;
      e.ActionInterestCount = 0;
    }
    SetUp();
    ASSERT_EQ(Start(0, "APPLNAME=MIB-2 ATTRGROUP=system AGENTINFO=(127.0.0.1)", ++id), 1);
    ActionEntry* joined =
        Request("SNMPSTARTGET", "APPLNAME=MIB-2 ATTRGROUP=system AGENTINFO=(127.0.0.3)", ++id);
    RowGate& gate = RuntimeEnvironment::Gate();
    std::future<void> changing;
    if (c.stop) {
      ASSERT_EQ(QAVP_SNMPstartGetProcess(anchor_.get(), joined, &workers_[1]), 0);
      {
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.closed = true;
        gate.reached = false;
      }
      ActionEntry* stop = Request("SNMPSTOPGET", "", id);
      changing = std::async(std::launch::async,
                            [&, stop] { QAVP_SNMPstopGetProcess(anchor_.get(), stop); });
      std::unique_lock<std::mutex> hold(gate.lock);
      EXPECT_TRUE(gate.changed.wait_for(hold, std::chrono::seconds(10), [&] {
        return gate.reached;
      })) << "the stop sent no row deletion";
    }
    ActionWorkerTaskEntry* const before = c.stop ? &workers_[0] : nullptr;
    BSS1_GetLock(&joined->EntryLock);
    if (c.stop) {
      {
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.closed = false;
      }
      gate.changed.notify_all();
    } else {
      changing = std::async(std::launch::async,
                            [&] { QAVP_SNMPstartGetProcess(anchor_.get(), joined, &workers_[1]); });
    }
    EXPECT_EQ(changing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(joined->pAW, before) << "the link changed while the start's lock was held";
    BSS1_ReleaseLock(&joined->EntryLock);
    ASSERT_EQ(changing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(joined->pAW, c.stop ? nullptr : &workers_[0]);
  }
}

TEST_F(Requests, AStopWithoutTableQueuesOneStopPerTable) {
  ActionEntry* stop =
      Request("SNMPSTOPGET", "APPLNAME=MIB-2 AGENTINFO=(127.0.0.1)", 7, "SIT1", true);
  QAVP_SNMPstopGetSpecial(anchor_.get(), stop);
  EXPECT_EQ(stop->ActionStatus, 0);
  EXPECT_EQ(Queued().size(), 4u);
  for (ActionEntry* e = anchor_->pAutomationQueue; e != nullptr; e = e->pNextQueue) {
    EXPECT_EQ(e->ActionType, QAVP_ACTION_SNMP) << "an SNMP worker runs it";
    EXPECT_EQ(e->SNMPActionFlag, 1);
  }
  ActionEntry* unknown =
      Request("SNMPSTOPGET", "APPLNAME=NOSUCH AGENTINFO=(127.0.0.1)", 8, "SIT1", true);
  QAVP_SNMPstopGetSpecial(anchor_.get(), unknown);
  EXPECT_EQ(unknown->ActionStatus, 9);
}

}  // namespace
