// A short run on the system's clocks: many timers fire close to their time, and Terminate
// returns a thread that is pausing.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "qbsmem/tmr1.h"

namespace {

int64_t Monotonic() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Shot {
  int64_t due = 0;
  std::atomic<int64_t> fired{0};
  static void Exit(void* shot) { static_cast<Shot*>(shot)->fired = Monotonic(); }
};

TEST(TimerRealClock, HundredTimersFireOnTime) {
  // Never early; late by at most 60 ms (the thread's wake-up on a loaded machine under
  // the sanitizers, not the service's resolution).
  constexpr int64_t kTolerance = 60'000'000;
  std::vector<Shot> shots(100);
  for (int i = 0; i < 100; ++i) {
    TMR1_Handle handle{};
    int32_t reason = 0;
    const int32_t milliseconds = 10 + (i * 37) % 91;  // 10 to 100, in no order
    shots[i].due = Monotonic() + milliseconds * 1'000'000;
    ASSERT_EQ(
        qbstmst(milliseconds, TMR1_UNIT_MILLISECOND, &Shot::Exit, &shots[i], &handle, &reason), 0);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until &&
         std::any_of(shots.begin(), shots.end(), [](const Shot& s) { return s.fired == 0; }))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int64_t latest = 0;
  for (const Shot& shot : shots) {
    ASSERT_NE(shot.fired.load(), 0);
    EXPECT_GE(shot.fired.load(), shot.due);
    latest = std::max(latest, shot.fired.load() - shot.due);
  }
  EXPECT_LE(latest, kTolerance);
  EXPECT_EQ(qbstmtrm(), 0);
}

TEST(TimerRealClock, TerminateReturnsAPausingThread) {
  ASSERT_EQ(qbstmini(), 0);
  std::atomic<bool> done{false};
  int32_t status = -1, reason = -1;
  std::thread pauser([&] {
    status = qbstmp(10, TMR1_UNIT_MINUTE, &reason);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load());
  EXPECT_EQ(qbstmtrm(), 0);
  pauser.join();
  EXPECT_EQ(status, TMR1_STATUS_FAILED);
  EXPECT_EQ(reason, TMR1_REASON_GENERAL);
  // Pauses after Terminate make the service again on demand.
  EXPECT_EQ(qbstmp(10, TMR1_UNIT_MILLISECOND, &reason), 0);
  EXPECT_EQ(qbstmtrm(), 0);
}

}  // namespace
