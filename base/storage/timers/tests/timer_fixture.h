// A timer service on a hand-moved clock for each test, and the vector's operations.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "manual_clock.h"
#include "qbsmem/timer_clock.h"
#include "qbsmem/tmr1.h"
#include "qfn/anc1.h"

namespace timer_test {

inline const TMR1_Vector& Vector() {
  void* address = nullptr;
  EXPECT_EQ(ANC1_LocateAnchorAddress("TMR1", 4, &address), 0);
  return static_cast<TMR1_AnchorHead*>(address)->vector;
}

// Exit routines record the monotonic time of each call.
struct Calls {
  qtest::ManualClock* clock = nullptr;
  std::mutex lock;
  std::vector<int64_t> at;
  void Add() {
    std::lock_guard<std::mutex> hold(lock);
    at.push_back(clock->MonotonicNanoseconds());
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return at.size();
  }
  static void Exit(void* calls) { static_cast<Calls*>(calls)->Add(); }
};

class TimerTest : public ::testing::Test {
 protected:
  static constexpr int64_t kMs = qtest::ManualClock::kMillisecond;
  static constexpr int64_t kS = qtest::ManualClock::kSecond;

  void SetUp() override {
    ASSERT_EQ(qbsmem::InitiateTimers(clock_), 0);
    clock_.Settle();  // the clock-monitor thread waits
    start_ = clock_.MonotonicNanoseconds();
    calls_.clock = &clock_;
  }
  void TearDown() override {
    if (!terminated_) {
      EXPECT_EQ(qbstmtrm(), 0);
    }
  }
  // Moves the clock to start + offset.
  void AdvanceTo(int64_t offset) {
    clock_.Advance(start_ + offset - clock_.MonotonicNanoseconds());
  }
  // Times of the calls, from the start.
  std::vector<int64_t> CallOffsets() {
    std::lock_guard<std::mutex> hold(calls_.lock);
    std::vector<int64_t> offsets;
    for (int64_t at : calls_.at) offsets.push_back(at - start_);
    return offsets;
  }

  qtest::ManualClock clock_;
  int64_t start_ = 0;
  Calls calls_;
  bool terminated_ = false;
};

}  // namespace timer_test
