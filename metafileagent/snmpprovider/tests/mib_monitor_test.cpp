// The MIB table monitor against hostile agents (the agent double of tests/peers/snmp_agent/
// in its golden mode, and a socket that never answers): answers under older request ids
// are waited past a bounded number of times, an error status ends the agent's walk, a
// silent agent gives no row and a no-data status; every run ends within its deadline
// once the worker is told to stop.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mib_monitor_fixture.h"

namespace {

using snmp_test::Clock;
using snmp_test::Monitor;
using snmp_test::RowLink;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new RowLink);

TEST_F(Monitor, AnswersUnderOlderIdsAreWaitedPastFiveTimesThenTheAttributeStaysEmpty) {
  snmp_test::GoldenAgent agent("stale_id_one");
  ASSERT_NE(agent.port(), 0) << "the agent double (python3 with pysnmp) did not start";
  const auto began = Clock::now();
  Start("twoScalars", agent.port());
  ASSERT_TRUE(WaitForCycle(30));
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(20)) << "the re-waits are bounded";
  // sysDescr took the answer to request 1; sysName (request 2) saw only older answers and
  // got its blank.
  EXPECT_EQ(RowLink::Rows(), std::vector<std::string>{"twoScalars|Input Only|127.0.0.1|good| "});
  EXPECT_FALSE(noData());
  // The cycle stores its stamp once it has walked every agent, after the rows.
  EXPECT_NE(WaitForSample(20), "0000000000000000");
  EXPECT_TRUE(StopAndJoin());
}

TEST_F(Monitor, ARowWithoutItsKeyIsSentOnlyWhileKeysAreNotRequired) {
  // sysName, the key, sees only older answers and stays empty.
  struct Case {
    const char* setting;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"QAVP_SNMP_KEYATTR_REQUIRED=Y", {}},
      {"QAVP_SNMP_KEYATTR_REQUIRED=N", {"keyedScalars|Input Only|127.0.0.1|good| "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    QAV0_PutEnv(c.setting);
    RowLink::Clear();
    snmp_test::GoldenAgent agent("stale_id_one");
    ASSERT_NE(agent.port(), 0) << "the agent double (python3 with pysnmp) did not start";
    Start("keyedScalars", agent.port());
    ASSERT_TRUE(WaitForCycle(30));
    EXPECT_EQ(RowLink::Rows(), c.rows);
    ASSERT_TRUE(StopAndJoin());
    ResetWorker();
  }
  QAV0_PutEnv("QAVP_SNMP_KEYATTR_REQUIRED=N");
}

TEST_F(Monitor, AnErrorStatusEndsTheWalkWithoutARowAndReportsNoData) {
  snmp_test::GoldenAgent agent("error_id_one");
  ASSERT_NE(agent.port(), 0) << "the agent double (python3 with pysnmp) did not start";
  Start("twoScalars", agent.port());
  ASSERT_TRUE(WaitForCycle(30));
  EXPECT_TRUE(RowLink::Rows().empty());
  EXPECT_TRUE(noData());
  EXPECT_EQ(agent.Requests(1, 5).size(), 1u) << "the walk ended at the first error";
  EXPECT_TRUE(StopAndJoin());
}

TEST_F(Monitor, ASilentAgentOfATabularTableIsAskedOnceAndReportsNoData) {
  // The walk ends at its unanswered GETNEXT.
  RunSilent("ifTable", 1);
}

TEST_F(Monitor, ASilentAgentOfAScalarTableIsAskedEveryAttributeOnce) { RunSilent("twoScalars", 2); }

TEST_F(Monitor, AMonitorWhoseAgentsAreAllStoppedElsewhereEndsAtItsNextCycle) {
  // The stop runs on another thread while the monitor waits for its next cycle, as a stop
  // request handled by another worker does; the monitor looks at its agent list again
  // after the wait and ends without being told to shut down.
  snmp_test::LoopbackUdp silent;
  ASSERT_NO_FATAL_FAILURE(StartOnSilentAgent(silent, "twoScalars"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the interval's wait
  ActionEntry* start = anchor_->pXE;
  ASSERT_NE(start, nullptr);
  ASSERT_EQ(start->pAW, &worker_);
  RowLink::Clear();
  QAVP_SNMPdeleteAgentNodes(anchor_.get(), start);
  WakeMonitor();
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!ended_ && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(ended_) << "the monitor kept polling a worker without agents";
  EXPECT_EQ(worker_.ActionWorkerStatus, AWbusy) << "it ended on its own, not by a shutdown";
  // The agent's rows are withdrawn: one row, every value empty but the agent's name.
  EXPECT_EQ(RowLink::Rows(), std::vector<std::string>{"twoScalars||127.0.0.1||"});
}

// A start for the table after its monitor ended for want of agents, before the worker's
// reset: it gets a worker of its own. Joined to the ended monitor, its agents would be
// dropped by the reset and nothing would collect them.
TEST_F(Monitor, AStartAfterTheMonitorEndedGetsAWorkerOfItsOwn) {
  snmp_test::LoopbackUdp silent;
  ASSERT_NO_FATAL_FAILURE(StartOnSilentAgent(silent, "twoScalars"));
  ActionEntry* first = anchor_->pXE;
  ASSERT_NE(first, nullptr);
  QAVP_SNMPdeleteAgentNodes(anchor_.get(), first);
  WakeMonitor();
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!ended_ && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(ended_);
  ASSERT_EQ(worker_.ActionWorkerStatus, AWbusy) << "the worker is still on its way to its reset";

  ActionWorkerTaskEntry other = {};
  SNMPWorkerTaskExtension otherExtension;
  otherExtension.Interval = 0x7FFFFFFF;
  other.ActionWorkerType = QAVP_ACTION_SNMP;
  other.ActionWorkerStatus = AWbusy;
  other.pWorkerTaskExtension = &otherExtension;
  ActionEntry* late = QAVP_AllocateActionEntry(anchor_.get());
  late->ActionName = xdpudp::CopyActionText("SNMPSTARTGET");
  late->ActionOwner = xdpudp::CopyActionText("SIT2");
  const std::string parameter = "APPLNAME=MIB-2 ATTRGROUP=twoScalars AGENTINFO=(" +
                                Agent(silent.port(), "") + ") INTERVAL=30";
  late->ActionParm = xdpudp::CopyActionText(parameter.c_str());
  late->ActionFieldCount = 5;
  late->ActionStatus = 0;
  EXPECT_EQ(QAVP_SNMPstartGetProcess(anchor_.get(), late, &other), 1);
  EXPECT_EQ(late->pAW, &other) << "the start joined the monitor that ended";
  EXPECT_NE(otherExtension.pSMNE, nullptr);
  {
    std::lock_guard<std::mutex> hold(extension_.SWKEparameterLock);
    EXPECT_EQ(extension_.ActionInterestCount, 1) << "the ended monitor took the request";
  }
  while (SNMPMonitorNodeEntry* entry = otherExtension.pSMNE) {
    otherExtension.pSMNE = entry->pNext;
    QAVP_SNMPfreeMonitorNodeEntry(nullptr, nullptr, entry);
  }
  QAV0_FreeStorage(&otherExtension.ActionInfo);
}

}  // namespace
