// The MIB table monitor of one SNMP worker for tests: the worker bound to a table by a
// start request, its monitor on a thread of its own as the worker task runs it, and the
// rows it sends recorded by a link in the runtime's table.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mib_model.h"
#include "snmp_fixture.h"
#include "test_anchor.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_worker.h"
#include "xdpudp/storage.h"

namespace snmp_test {

using xdpudp::testing::TestAnchor;
using Clock = std::chrono::steady_clock;

// The rows the monitor sends, each its table's name and values joined by "|"; and the
// same rows value by value, each value's bytes whole (binary numbers too).
class RowLink : public ::testing::Environment {
 public:
  static std::vector<std::string> Rows() {
    std::lock_guard<std::mutex> hold(Lock());
    return Store();
  }
  static std::vector<std::vector<std::string>> Values() {
    std::lock_guard<std::mutex> hold(Lock());
    return ValueStore();
  }
  static void Clear() {
    std::lock_guard<std::mutex> hold(Lock());
    Store().clear();
    ValueStore().clear();
  }
  void SetUp() override {
    QAVP_RuntimeServices table = xdpudp::RuntimeTable();
    table.QueueAndWaitDCHstatus = &RowLink::Queue;
    QAVP_RegisterRuntimeServices(&table);
  }

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::string>& Store() {
    static std::vector<std::string> rows;
    return rows;
  }
  static std::vector<std::vector<std::string>>& ValueStore() {
    static std::vector<std::vector<std::string>> rows;
    return rows;
  }
  static void Queue(DP_Anchor*, ProcessEntry*, SourceEntry* source) {
    if (QAVP_CheckSourceState(source, QAVP_Output)) {
      std::string row = source->pOwnTable != nullptr ? source->pOwnTable->TableName : "";
      std::vector<std::string> values;
      for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
        row += "|" + std::string(a->AttrValue, strnlen(a->AttrValue, a->ActualAttrValueSize));
        values.emplace_back(a->AttrValue, static_cast<size_t>(a->ActualAttrValueSize));
      }
      std::lock_guard<std::mutex> hold(Lock());
      Store().push_back(row);
      ValueStore().push_back(values);
    }
    QAVP_UpdateSourceEntryState(source, QAVP_Active);
  }
};

// One SNMP worker bound to a table by a start request, its monitor on a thread of its
// own holding the worker's mutex as the worker task does.
class Monitor : public ::testing::Test {
 protected:
  void SetUp() override {
    RowLink::Clear();
    QAV0_InitializeMutex(&worker_.WorkerMutex);
    QAV0_InitializeCondVar(&worker_.WorkerCondition);
    worker_.ActionWorkerType = QAVP_ACTION_SNMP;
    worker_.ActionWorkerStatus = AWbusy;
    worker_.pWorkerTaskExtension = &extension_;
    extension_.Interval = 0x7FFFFFFF;
    anchor_->pAW = &worker_;
    scalar_ = snmp_test::AddMibTable(anchor_.get(), mib_.application, "twoScalars",
                                     {{"sysDescr", "D", "32", "1.3.6.1.2.1.1.1.0", false},
                                      {"sysName", "D", "32", "1.3.6.1.2.1.1.5.0", false}});
    snmp_test::AddMibTable(anchor_.get(), mib_.application, "keyedScalars",
                           {{"sysDescr", "D", "32", "1.3.6.1.2.1.1.1.0", false},
                            {"sysName", "D", "32", "1.3.6.1.2.1.1.5.0", true}});
  }
  void TearDown() override {
    StopAndJoin();
    anchor_->pAW = nullptr;
    while (SNMPMonitorNodeEntry* entry = extension_.pSMNE) {
      extension_.pSMNE = entry->pNext;
      QAVP_SNMPfreeMonitorNodeEntry(nullptr, nullptr, entry);
    }
    QAV0_FreeStorage(&extension_.ActionInfo);
    for (ActionEntry* e = anchor_->pXE; e != nullptr; e = e->pNext) {
      QAVP_FreeMonitorAgentNameList(e->pSNMPGetTargetAgentNameList);
      e->pSNMPGetTargetAgentNameList = nullptr;
    }
    xdpudp::FreeActionEntries(anchor_.get());
    qth::pthread_cond_destroy(&worker_.WorkerCondition);
    qth::pthread_mutex_destroy(&worker_.WorkerMutex);
  }

  static std::string Agent(uint16_t port, const std::string& community) {
    const std::string address = "127.0.0.1[" + std::to_string(port) + "]";
    return community.empty() ? address : "{" + address + " " + community + "}";
  }
  // Binds the worker to the table for the agent on port and starts its monitor.
  void Start(const char* table, uint16_t port, const std::string& community = "") {
    StartAgents(table, Agent(port, community));
  }
  // The same for the agents of an AGENTINFO text.
  void StartAgents(const char* table, const std::string& agents) {
    ActionEntry* e = QAVP_AllocateActionEntry(anchor_.get());
    e->ActionName = xdpudp::CopyActionText("SNMPSTARTGET");
    e->ActionOwner = xdpudp::CopyActionText("SIT1");
    const std::string parameter = std::string("APPLNAME=MIB-2 ATTRGROUP=") + table +
                                  " AGENTINFO=(" + agents + ") INTERVAL=30";
    e->ActionParm = xdpudp::CopyActionText(parameter.c_str());
    e->ActionFieldCount = 5;
    e->ActionStatus = 0;
    ASSERT_EQ(QAVP_SNMPstartGetProcess(anchor_.get(), e, &worker_), 1);
    ASSERT_NE(extension_.pSMNE, nullptr);
    thread_ = std::thread([this] {
      QAVP_SNMPmonitorMIBtable(anchor_.get(), &worker_);
      ended_ = true;
    });
  }
  // Waits until the first poll cycle ended (its MIB status taken) or the seconds passed.
  bool WaitForCycle(int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end && !cycled())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return cycled();
  }
  // After StopAndJoin: the worker busy again, without agents or table, for another Start.
  void ResetWorker() {
    thread_ = std::thread();
    ended_ = false;
    worker_.ActionWorkerStatus = AWbusy;
    while (SNMPMonitorNodeEntry* entry = extension_.pSMNE) {
      extension_.pSMNE = entry->pNext;
      QAVP_SNMPfreeMonitorNodeEntry(nullptr, nullptr, entry);
    }
    extension_.pSNMPmibAppl = nullptr;
    extension_.pSNMPmibGroup = nullptr;
    extension_.CurrentAction = nullptr;
    extension_.LeftTable = 0;
    extension_.ActionInterestCount = 0;
    extension_.Interval = 0x7FFFFFFF;
    extension_.WakeUp = 0;
    memcpy(extension_.LastSampleStamp, "0000000000000000", 17);
  }
  // Waits until a poll cycle stored its sample stamp newer than after, or the seconds
  // passed; the stamp.
  std::string WaitForSample(int seconds, const std::string& after = "0000000000000000") {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::string stamp;
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stamp = SampleStamp();
    } while (stamp <= after && Clock::now() < end);
    return stamp;
  }
  // The stamp of the last completed sample, read under the interest lock the monitor
  // stores it under.
  std::string SampleStamp() {
    BSS1_GetLock(&anchor_->GlobalNodeInterestLock);
    std::string stamp(extension_.LastSampleStamp, 16);
    BSS1_ReleaseLock(&anchor_->GlobalNodeInterestLock);
    return stamp;
  }
  // Ends the monitor's wait for the next cycle, as a start or stop request does.
  void WakeMonitor() {
    {
      std::lock_guard<std::mutex> hold(extension_.SWKEparameterLock);
      extension_.WakeUp = 1;
    }
    qth::pthread_cond_signal(&worker_.WorkerCondition);
  }
  bool noData() {
    std::lock_guard<std::mutex> hold(extension_.SNMPMonitorNodeLock);
    return extension_.pSMNE != nullptr && extension_.pSMNE->MonitorNodeNoDataSend != 0;
  }
  bool cycled() {
    std::lock_guard<std::mutex> hold(extension_.SNMPMonitorNodeLock);
    return extension_.pSMNE != nullptr &&
           (extension_.pSMNE->MonitorNodeNoDataSend != 0 || !RowLink::Rows().empty());
  }
  // Tells the worker to stop; true when the monitor returned within the seconds.
  bool StopAndJoin(int seconds = 10) {
    if (!thread_.joinable()) return true;
    worker_.ActionWorkerStatus = AWshutdown;
    qth::pthread_cond_signal(&worker_.WorkerCondition);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!ended_ && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ended_) {
      thread_.detach();
      return false;
    }
    thread_.join();
    return true;
  }

  TestAnchor anchor_{QAVP_DP_SNMP};
  snmp_test::Mib2 mib_{anchor_.get()};
  // A silent agent on a socket of the test: the requests one poll cycle sent, no row, a
  // no-data status, and a stop that ends the run within its deadline.
  // Starts the table's monitor for an agent that never answers (the silent socket) and
  // waits for its first cycle.
  void StartOnSilentAgent(const snmp_test::LoopbackUdp& silent, const char* table) {
    ASSERT_NE(silent.port(), 0);
    Start(table, silent.port());
    ASSERT_TRUE(WaitForCycle(30));
  }
  void RunSilent(const char* table, int requests) {
    snmp_test::LoopbackUdp silent;
    ASSERT_NO_FATAL_FAILURE(StartOnSilentAgent(silent, table));
    EXPECT_TRUE(RowLink::Rows().empty());
    EXPECT_TRUE(noData());
    int datagrams = 0;
    uint8_t buffer[2048];
    while (recv(silent.fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++datagrams;
    EXPECT_EQ(datagrams, requests);
    const auto stopAsked = Clock::now();
    EXPECT_TRUE(StopAndJoin(5));
    EXPECT_LT(Clock::now() - stopAsked, std::chrono::seconds(3)) << "the wait gives way";
  }

  TableEntry* scalar_ = nullptr;
  ActionWorkerTaskEntry worker_ = {};
  SNMPWorkerTaskExtension extension_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
};

}  // namespace snmp_test
