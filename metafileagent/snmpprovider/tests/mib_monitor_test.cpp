// The MIB table monitor against hostile agents (the agent double of tests/peers/snmp_agent/
// in its golden mode, and a socket that never answers): answers under older request ids
// are waited past a bounded number of times, an error status ends the agent's walk, a
// silent agent gives no row and a no-data status; every run ends within its deadline
// once the worker is told to stop.
#include <gtest/gtest.h>

#include <string>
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
  EXPECT_EQ(extension_.pSMNE->MonitorNodeNoDataSend, 0);
  EXPECT_NE(std::string(extension_.LastSampleStamp), "0000000000000000");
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
  EXPECT_EQ(extension_.pSMNE->MonitorNodeNoDataSend, 1);
  EXPECT_EQ(agent.Requests(1, 5).size(), 1u) << "the walk ended at the first error";
  EXPECT_TRUE(StopAndJoin());
}

TEST_F(Monitor, ASilentAgentOfATabularTableIsAskedOnceAndReportsNoData) {
  // The walk ends at its unanswered GETNEXT.
  RunSilent("ifTable", 1);
}

TEST_F(Monitor, ASilentAgentOfAScalarTableIsAskedEveryAttributeOnce) { RunSilent("twoScalars", 2); }

}  // namespace
