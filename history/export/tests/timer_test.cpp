// The timer manager: first expiries from an injected clock, and live one-shot timers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "qys/timer.h"

namespace {

// Tests the timer manager in two ways. firstPop() is given the time as an argument, so its results
// can be compared exactly with times made by At(). The live cases start the manager, add timers
// whose handlers raise g_pops, wait for the count with WaitFor() and stop the manager again.
// g_pops is never set back, so the exact counts hold only when a case starts in a fresh process.
time_t At(int day, int hour, int minute, int second) {
  struct tm t {};
  // Years count from 1900 and months from 0, so the dates lie in December 2026.
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

TEST(QysTimerTest, FirstPopFromTheClock) {
  // The start hours are hours of the local day; with UTC they agree with the times At() builds
  // through timegm().
  setenv("TZ", "UTC", 1);
  tzset();
  // A start hour of -1 means none. Aligned, 10:07:30 with 900 seconds goes to the next quarter,
  // 10:15:00; unaligned with 60 it is just 10:08:30. An aligned interval of 700 does not divide
  // the hour and pops at the current time. Start hour 2 gives 02:00 today at 01:00, but 02:00
  // tomorrow at 03:00.
  struct {
    const char* name;
    time_t now;
    int32_t interval;
    int16_t startHour;
    uint32_t options;
    time_t expected;
  } cases[] = {
      {"aligned quarter hour", At(17, 10, 7, 30), 900, -1, QYS_TIMER_ALIGN | QYS_TIMER_REPEAT, At(17, 10, 15, 0)},
      {"aligned hour", At(17, 10, 7, 30), 3600, -1, QYS_TIMER_ALIGN, At(17, 11, 0, 0)},
      {"start hour passed", At(17, 3, 0, 0), 86400, 2, 0, At(18, 2, 0, 0)},
      {"start hour ahead", At(17, 1, 0, 0), 86400, 2, 0, At(17, 2, 0, 0)},
      {"no alignment for odd intervals", At(17, 10, 7, 30), 700, -1, QYS_TIMER_ALIGN, At(17, 10, 7, 30)},
      {"plain interval", At(17, 10, 7, 30), 60, -1, 0, At(17, 10, 8, 30)},
      {"immediately", At(17, 10, 7, 30), 60, -1, QYS_TIMER_IMMEDIATE, At(17, 10, 7, 30)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, JQTimerElement::firstPop(c.now, c.interval, c.startHour, c.options)) << c.name;
}

std::atomic<int> g_pops{0};
uint32_t g_ownHandle = 0;

void CountPop(void*) { ++g_pops; }
// Deletes the timer whose expiry is being handled, so deleteTimer() must succeed without waiting
// for this handler to return.
void DeleteSelf(void*) {
  ++g_pops;
  EXPECT_EQ(0, deleteTimer(g_ownHandle));
}

// Polls for at most 100 * 20 ms = 2 seconds. More pops than asked for also count as success, so
// callers check the exact number themselves.
bool WaitFor(int pops) {
  for (int i = 0; i < 100 && g_pops < pops; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return g_pops >= pops;
}

TEST(QysTimerTest, OneShotPopsOnceAndIsRemoved) {
  ASSERT_EQ(0, initTimerMgr());
  uint32_t handle = 0;
  ASSERT_EQ(0, addTimer(CountPop, 60, -1, nullptr, QYS_TIMER_IMMEDIATE, "once", &handle));
  ASSERT_NE(0u, handle);
  ASSERT_TRUE(WaitFor(1));
  // Leaves time for a wrong second pop to show before the count is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(1, g_pops.load());
  // The timer has popped and is gone, so its handle is no longer found.
  EXPECT_EQ(2, deleteTimer(handle));
  termTimerMgr();
}

TEST(QysTimerTest, HandlerMayDeleteItsOwnRepeatingTimer) {
  ASSERT_EQ(0, initTimerMgr());
  ASSERT_EQ(0, addTimer(DeleteSelf, 1, -1, nullptr, QYS_TIMER_IMMEDIATE | QYS_TIMER_REPEAT, "self", &g_ownHandle));
  ASSERT_TRUE(WaitFor(1));
  // Longer than the interval of 1 second: had the timer survived its deletion, a second pop would
  // be counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(1, g_pops.load());
  termTimerMgr();
}

class CountingThread : public JQTimerThread {
 public:
  CountingThread() : JQTimerThread(60, -1, "argument", QYS_TIMER_IMMEDIATE, "worker") {}
  void run() override { ++g_pops; }
};

TEST(QysTimerTest, ThreadObjectRunsOnItsOwnThread) {
  ASSERT_EQ(0, initTimerMgr());
  // As a local it outlives termTimerMgr() below, so the object still exists while the manager
  // shuts down.
  CountingThread worker;
  ASSERT_EQ(0, worker.startTimer());
  EXPECT_NE(0u, worker.handle());
  ASSERT_TRUE(WaitFor(1));
  termTimerMgr();
}

TEST(QysTimerTest, SuspendAndResumeCheckTheirHandles) {
  ASSERT_EQ(0, initTimerMgr());
  // Handle 0 is told apart from a handle that is merely unknown: 3 for the first, 4 for the
  // second.
  EXPECT_EQ(3, suspendTimer(0));
  EXPECT_EQ(3, resumeTimer(0));
  EXPECT_EQ(4, suspendTimer(12345));
  EXPECT_EQ(4, resumeTimer(12345));
  uint32_t handle = 0;
  // The first expiry is an hour away, so the count must still be 0 at the end.
  ASSERT_EQ(0, addTimer(CountPop, 3600, -1, nullptr, QYS_TIMER_REPEAT, "hourly", &handle));
  EXPECT_EQ(0, suspendTimer(handle));
  EXPECT_EQ(0, resumeTimer(handle));
  EXPECT_EQ(0, deleteTimer(handle));
  EXPECT_EQ(0, g_pops.load());
  termTimerMgr();
}

}  // namespace
