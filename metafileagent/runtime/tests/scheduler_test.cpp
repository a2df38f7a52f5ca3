// The scheduler: its interval by idle and busy passes, the outage window's cap, and its
// end when the provider stops.
#include "xdpudp/scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/trace_capture.h"
#include "xdpudp/anchor.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/storage.h"

namespace {

// The interval of each of the first passes of an idle task.
std::vector<int64_t> IdleIntervals(const xdpudp::ScanSettings& settings, int passes) {
  xdpudp::ScanPacing pacing;
  std::vector<int64_t> intervals;
  for (int i = 0; i < passes; ++i)
    intervals.push_back(xdpudp::NextScanInterval(pacing, settings, false));
  return intervals;
}

TEST(ScanInterval, IdleTaskDoublesEveryThirtyPassesToSixtyFour) {
  std::vector<int64_t> intervals = IdleIntervals({}, 30 * 8);
  const int64_t expected[] = {1, 2, 4, 8, 16, 32, 64, 64};
  for (int step = 0; step < 8; ++step)
    for (int pass = 0; pass < 30; ++pass)
      ASSERT_EQ(intervals[step * 30 + pass], expected[step]) << "pass " << step * 30 + pass;
}

TEST(ScanInterval, OutageWindowCapsTheInterval) {
  struct Case {
    int64_t window;
    int64_t resting;
  };
  const Case cases[] = {{180, 64}, {50, 50}, {10, 10}, {0, 64}, {-1, 64}};
  for (const Case& c : cases) {
    xdpudp::ScanSettings settings;
    settings.tcpOutageWindow = c.window;
    EXPECT_EQ(IdleIntervals(settings, 400).back(), c.resting) << "window " << c.window;
  }
}

TEST(ScanInterval, ActivityAndStoppingHalveTheInterval) {
  xdpudp::ScanSettings settings;
  xdpudp::ScanPacing pacing{16, 5, 0};
  pacing.activity = 3;
  EXPECT_EQ(xdpudp::NextScanInterval(pacing, settings, false), 8);
  EXPECT_EQ(pacing.activity, 0);
  EXPECT_EQ(pacing.idlePasses, 1);  // counts were cleared, then this pass counted
  pacing.activity = 2;              // below the threshold: no change
  EXPECT_EQ(xdpudp::NextScanInterval(pacing, settings, false), 8);
  EXPECT_EQ(xdpudp::NextScanInterval(pacing, settings, true), 4);
  EXPECT_EQ(xdpudp::NextScanInterval(pacing, settings, true), 2);
  EXPECT_EQ(xdpudp::NextScanInterval(pacing, settings, true), 1);
  EXPECT_EQ(xdpudp::NextScanInterval(pacing, settings, true), 1);
}

TEST(Scheduler, RunsWithTheProviderAndEndsWithItsStop) {
  void* handle = nullptr;
  ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 0);
  DP_Anchor* anchor = *static_cast<DP_Anchor**>(handle);
  EXPECT_EQ(anchor->ProcessCount, 2) << "the link and the scheduler";
  // Let it reach its wait, then stop: the stop signals it rather than waiting its interval.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1500));
}

TEST(Scheduler, StopDoesNotWaitOutALongInterval) {
  // One idle pass per doubling: waits of 1, 2, then 4 s.
  ASSERT_EQ(BSS1_PutEnv("QAVP_SCAN_DELAY_CYCLES=1"), 0);
  qtest::TraceCapture trace;
  void* handle = nullptr;
  ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 0);
  // Once the interval is 4 s the scheduler has just begun that wait.
  for (int i = 0; i < 1000 && !trace.Has("scan interval increased to 4"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(trace.Has("scan interval increased to 4"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1500));
  // Only now: the scheduler reads its settings when its task begins.
  ASSERT_EQ(BSS1_PutEnv("QAVP_SCAN_DELAY_CYCLES="), 0);
}

TEST(Scheduler, DriveDataCollectionChecksTheHandle) {
  DP_Anchor* none = nullptr;
  EXPECT_EQ(QAVP_DriveDataCollection(nullptr), 5);
  EXPECT_EQ(QAVP_DriveDataCollection(&none), 6);
  void* handle = nullptr;
  ASSERT_EQ(QAVP_StartCommonProvider(&handle, QAVP_DP_FILE), 0);
  EXPECT_EQ(QAVP_DriveDataCollection(handle), 0);
  EXPECT_EQ(QAVP_StopCommonProvider(handle), 0);
}

}  // namespace
