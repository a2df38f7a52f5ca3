// A table walk that never ends (the agent double's "table-endless" mode answers every row
// with the next one) stops at the cycle's row, request or time limit, keeps the rows it
// has, says which limit ended it, and leaves the agent's other groups collecting
// meanwhile. Each limit runs in a process of its own (settings are read once): the entry's
// POLL_BOUND_EXPECT names the limit and, for the counting limits, the rows kept.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_manager/snmp_mgr_queue.h"
#include "manager_client.h"
#include "poll_fixture.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

TEST(SnmpPollBounds, EndlessWalkEndsAtItsLimitWhileOtherGroupsCollect) {
  const char* expect = std::getenv("POLL_BOUND_EXPECT");
  ASSERT_NE(expect, nullptr) << "POLL_BOUND_EXPECT names the limit (row:N, step:N or time)";
  const std::string limit = std::string(expect).substr(0, std::string(expect).find(':'));
  test::AgentDouble agent({"--mode", "table-endless"});
  ASSERT_NE(agent.port(), 0) << "the agent double did not start (python3-pysnmp4)";
  test::SetProperty("SNMP_HOST", "127.0.0.1");
  test::SetProperty("SNMP_PORT", std::to_string(agent.port()).c_str());
  test::SetProperty("SNMP_VERSION", "snmpV2");
  qtest::TraceCapture trace("ERROR");

  auto endless = test::Group(
      {{"ifIndex", NUMERIC_DATA, "1.3.6.1.2.1.2.2.1.1", 0}, {"row", STRING_DATA, nullptr, 0}},
      {{SNMP_INDEX_INTEGER, 0}});
  std::atomic<bool> walking{true};
  std::thread walk([&] {
    endless->internalCollectData(nullptr);
    walking = false;
  });
  // Another group of the same agent is answered while the walk goes on.
  auto scalar = test::Group({{"sysName", STRING_DATA, "1.3.6.1.2.1.1.5", 0}}, {}, false);
  int scalarCycles = 0;
  bool answeredMeanwhile = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (walking && std::chrono::steady_clock::now() < until) {
    scalar->internalCollectData(nullptr);
    if (walking && scalar->getPerfErrorCode() == OBJECT_ACTIVE) answeredMeanwhile = true;
    ++scalarCycles;
  }
  walk.join();
  snmpStopReceiver();

  const auto rows = test::Rows(*endless);
  if (limit == "time") {
    EXPECT_EQ(endless->getPerfErrorCode(), TIMEOUT);
    EXPECT_GT(rows.size(), 1u);
    EXPECT_TRUE(answeredMeanwhile) << scalarCycles << " cycles of the other group";
  } else {
    const size_t kept = std::stoul(std::string(expect).substr(limit.size() + 1));
    EXPECT_EQ(endless->getPerfErrorCode(), RESPONSE_TOO_BIG);
    ASSERT_EQ(rows.size(), kept);
    EXPECT_EQ(rows.back()[0], "ifIndex=1");
    EXPECT_EQ(rows.back()[1], "row=" + std::to_string(kept));  // the rows of the walk, in order
  }
  EXPECT_EQ(endless->getPerfObjectStatus(), PERF_OBJECT_ACTIVE);
  EXPECT_TRUE(trace.Has("ended at its " + limit + " limit")) << trace.Find("");
}

}  // namespace
}  // namespace gnxhost
