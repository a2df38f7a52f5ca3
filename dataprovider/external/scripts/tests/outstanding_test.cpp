// Overrunning commands at the 10-second floor: each collection parks one more command and
// reports TIMEOUT; from the tenth on, collections start nothing until the parked commands
// end, and then the group recovers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_scripts/shell_query_class.h"
#include "qfn/safety.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ShellQueryOutstanding, TenOverrunningCommandsStopCollectionsUntilTheyEnd) {
  std::string flag = qtest::FreshDirectory("scripts-outstanding") + "/running";
  std::ofstream(flag) << "x";
  // Runs while the flag file exists; prints a row once it is gone.
  std::string script =
      "while [ -e " + qfn::ShellQuote(flag) + " ]; do sleep 0.2; done; printf 'done,1\\n'";
  std::string command = "sh -c " + qfn::ShellQuote(script);
  ShellQueryClass query("TST", "SCRIPT_SLOW", command.c_str(), ",", "slow", false, false);
  ASSERT_EQ(query.getTimeout(), 10);
  for (const char* name : {"NAME", "COUNT"}) {
    auto* metric = new Metric();
    metric->setPortavaName(name);
    metric->setMetricName(name);
    metric->setRawMetricType(name[0] == 'N' ? STRING_DATA : NUMERIC_64BIT_DATA);
    query.addMetric(metric);
  }

  for (int32_t n = 1; n <= ShellQueryClass::kMaxOutstandingCommands; ++n) {
    auto start = Clock::now();
    query.internalCollectData(nullptr);
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(9));
    EXPECT_EQ(query.getPerfObjectStatus(), PERF_OBJECT_INACTIVE);
    EXPECT_EQ(query.getPerfErrorCode(), TIMEOUT);
    EXPECT_EQ(query.outstandingCommandCount(), n);
  }

  {
    qtest::TraceCapture trace;
    auto start = Clock::now();
    query.internalCollectData(nullptr);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));  // nothing was started
    EXPECT_TRUE(trace.Has("There are 10 outstanding invocations of command"));
    EXPECT_EQ(query.outstandingCommandCount(), 10);
    EXPECT_EQ(query.getPerfErrorCode(), TIMEOUT);
  }

  ASSERT_EQ(::unlink(flag.c_str()), 0);
  auto deadline = Clock::now() + std::chrono::seconds(20);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    query.internalCollectData(nullptr);
  } while ((query.getPerfErrorCode() == TIMEOUT || query.outstandingCommandCount() > 0) &&
           Clock::now() < deadline);
  EXPECT_EQ(query.getPerfObjectStatus(), PERF_OBJECT_ACTIVE);
  EXPECT_EQ(query.getPerfErrorCode(), OBJECT_ACTIVE);
  EXPECT_EQ(query.outstandingCommandCount(), 0);
}

}  // namespace
}  // namespace gnxhost
