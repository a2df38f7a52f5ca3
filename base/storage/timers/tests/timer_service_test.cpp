// One-shot timers, pauses, the queue and the clock-monitor thread, on a hand-moved clock.
#include <time.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qbscore/metrics.h"
#include "qbscore/qbstr.h"
#include "qbsmem/tmr1.h"
#include "qtest/trace_capture.h"
#include "timer_fixture.h"
#include "timer_object.h"

namespace timer_test {
namespace {

// Checks one-shot timers and pauses through the public calls and the vector: limits, firing order,
// wake-ups of the clock-monitor thread, stale handles, failing exit routines, termination and
// wall-clock steps. The fixture makes the service on a ManualClock, a test queues timers and moves
// the clock, and the thread runs the exit routines before the move returns. A pause blocks its
// caller, so accepted pauses run on a second thread, and the test must see their timer queued
// before it moves the clock. Expiries count from a clock that stands still, so timers set one
// after another can expire at exactly the same nanosecond.
TEST_F(TimerTest, AnchorHoldsTheVector) {
  void* address = nullptr;
  ASSERT_EQ(ANC1_LocateAnchorAddress("TMR1", 4, &address), 0);
  // Compares exactly eight characters, so the eye-catcher needs no terminator.
  EXPECT_EQ(std::string(static_cast<TMR1_AnchorHead*>(address)->eye, 8), "TMR1TSAB");
  EXPECT_EQ(Vector().version, 1);
  // SetUp has made the service; a second one is refused, whether on the system clock or on this
  // one.
  EXPECT_EQ(qbstmini(), TMR1_STATUS_FAILED);  // already there
  EXPECT_EQ(qbsmem::InitiateTimers(clock_), TMR1_STATUS_FAILED);
}

TEST_F(TimerTest, PauseLimits) {
  // The shortest interval is 10 ms, so 9999 microseconds is refused and one hundredth of a second
  // is not. 50,000,000 minutes are 3,000,000,000 s, which fit in 32 unsigned bits, but added to
  // the present 1,800,000,000 they pass 4,294,967,295.
  struct Case {
    int32_t quantity, unit, status, reason;
    int64_t lasts;
  } const cases[] = {
      {500, TMR1_UNIT_MILLISECOND, 0, 0, 500 * kMs},
      {5, TMR1_UNIT_MILLISECOND, 1, TMR1_REASON_RESOLUTION, 0},
      {10, TMR1_UNIT_MILLISECOND, 0, 0, 10 * kMs},
      {9999, TMR1_UNIT_MICROSECOND, 1, TMR1_REASON_RESOLUTION, 0},
      {1, TMR1_UNIT_HUNDREDTH, 0, 0, 10 * kMs},
      {0, TMR1_UNIT_SECOND, 1, TMR1_REASON_QUANTITY, 0},
      {-3, TMR1_UNIT_SECOND, 1, TMR1_REASON_QUANTITY, 0},
      {1, 7, 1, TMR1_REASON_UNIT, 0},
      {50000000, TMR1_UNIT_MINUTE, 1, TMR1_REASON_TOO_LARGE,
       0},  // the expiry second passes 32 bits
      {2147483647, TMR1_UNIT_MINUTE, 1, TMR1_REASON_TOO_LARGE, 0},  // so does the interval
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quantity << " x " << c.unit);
    int32_t reason = -1;
    // A refused pause returns at once, so it needs no second thread.
    if (c.status != 0) {
      EXPECT_EQ(qbstmp(c.quantity, c.unit, &reason), c.status);
      EXPECT_EQ(reason, c.reason);
      continue;
    }
    std::atomic<bool> done{false};
    int32_t status = -1;
    // Read before the thread starts; otherwise its wait could be counted already and the check
    // below would hang until its time limit.
    const uint64_t seen = clock_.Registrations();
    std::thread pauser([&] {
      status = qbstmp(c.quantity, c.unit, &reason);
      done = true;
    });
    // If the clock moved before the pause was queued, the pause would count from the later time,
    // and the steps below would not reach its end.
    ASSERT_TRUE(clock_.WaitForRegistrationsAbove(seen));  // the pause's timer is queued
    // Stops one nanosecond short: for 500 ms the pause must still hold at 499,999,999 ns.
    clock_.Advance(c.lasts - 1);
    EXPECT_FALSE(done.load());
    clock_.Advance(1);
    // status and reason are plain variables written by the other thread, so they are read only
    // after the join.
    pauser.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reason, 0);
  }
}

TEST_F(TimerTest, EqualExpiriesAreDrivenInSettingOrder) {
  std::vector<int> order;
  struct Tag {
    std::vector<int>* order;
    int number;
    static void Exit(void* tag) {
      auto* t = static_cast<Tag*>(tag);
      t->order->push_back(t->number);
    }
  } tags[] = {{&order, 1}, {&order, 2}, {&order, 3}, {&order, 4}};
  const int32_t delays[] = {100, 100, 50, 100};
  for (int i = 0; i < 4; ++i) {
    TMR1_Handle handle{};
    int32_t reason = 0;
    ASSERT_EQ(qbstmst(delays[i], TMR1_UNIT_MILLISECOND, &Tag::Exit, &tags[i], &handle, &reason), 0);
  }
  // One jump makes all four due together, so the order comes from the queue: the 50 ms timer
  // first, then the equal ones as they were set.
  clock_.Advance(100 * kMs);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 4}));
}

TEST_F(TimerTest, OnlyANewFirstTimerWakesTheThread) {
  qtest::TraceCapture trace("ERROR (UNIT:timer_service TIMER 0x1000000)");
  struct Case {
    int32_t milliseconds;
    bool wakes;
  } const cases[] = {
      {100, true},   // the queue was empty
      {100, false},  // the same time as the first
      {200, false},  // behind the first
      {50, true},    // earlier than the first
      {49, true},
  };
  int wakeups = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.milliseconds);
    TMR1_Handle handle{};
    int32_t reason = 0;
    ASSERT_EQ(
        qbstmst(c.milliseconds, TMR1_UNIT_MILLISECOND, &Calls::Exit, &calls_, &handle, &reason), 0);
    // Lets the thread take the wake-up, if there was one, before its trace lines are counted.
    clock_.Settle();
    // Adds 0 or 1, so the expected totals run 1, 1, 1, 2, 3.
    wakeups += c.wakes;
    EXPECT_EQ(trace.Count("CMT New Timer    Nsecs="), wakeups);
  }
  // The thread's lines name the target time it waits for, in wall-clock form.
  const time_t second = 1'800'000'000;
  // ctime_r writes 24 characters, a line feed and a zero byte, in local time, so the expected text
  // is built here and not fixed.
  char text[32] = "";
  ctime_r(&second, text);
  text[24] = '\0';  // its line end
  EXPECT_TRUE(trace.Has(std::string("CMT Timer Target Nsecs=049000000 ") + text)) << trace.Text();
}

TEST_F(TimerTest, TimeLinesNeedTheUnitBitBesideTimer) {
  qtest::TraceCapture trace("(UNIT:timer_service TIMER)");
  TMR1_Handle handle{};
  int32_t reason = 0;
  ASSERT_EQ(qbstmst(10, TMR1_UNIT_MILLISECOND, &Calls::Exit, &calls_, &handle, &reason), 0);
  clock_.Advance(10 * kMs);
  // Shows that the timer was queued and driven, so the missing time lines below are due to the
  // trace setting.
  EXPECT_EQ(calls_.Count(), 1u);
  EXPECT_EQ(trace.Count("Nsecs="), 0);
}

TEST_F(TimerTest, TimeLeftInUnits) {
  TMR1_Handle handle{};
  int32_t reason = 0;
  ASSERT_EQ(qbstmst(120, TMR1_UNIT_MINUTE, &Calls::Exit, &calls_, &handle, &reason), 0);
  clock_.Advance(30 * kS);
  // After 30 s, 7170 s are left. That is 7,170,000,000 microseconds, too many for an int32_t, so
  // the answer falls back to the timer's own unit: 119.5 minutes, cut to 119. The refused unit
  // leaves the output at -1.
  struct Case {
    int32_t unit, status, reason, left;
  } const cases[] = {
      {TMR1_UNIT_MICROSECOND, TMR1_STATUS_OWN_UNIT, TMR1_REASON_TOO_LARGE, 119},  // 2 hours
      {TMR1_UNIT_MILLISECOND, 0, 0, 7170000},
      {TMR1_UNIT_SECOND, 0, 0, 7170},
      {0, 0, 0, 119},  // its own unit, minutes
      {3, TMR1_STATUS_REFUSED, TMR1_REASON_UNIT, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    int32_t left = -1;
    EXPECT_EQ(Vector().timer.QueryTimer(handle, c.unit, &left), c.status);
    EXPECT_EQ(left, c.left);
    // Each query replaces the stored reason: the millisecond query brings it back to 0 after the
    // one that was too large.
    EXPECT_EQ(Vector().timer.GetTimerReason(handle, &reason), 0);
    EXPECT_EQ(reason, c.reason);
  }
}

TEST_F(TimerTest, CancelledAndDrivenHandlesAnswerBadHandle) {
  TMR1_Handle driven{}, cancelled{}, queued{};
  int32_t reason = 0, left = 0;
  ASSERT_EQ(qbstmst(10, TMR1_UNIT_MILLISECOND, &Calls::Exit, &calls_, &driven, &reason), 0);
  ASSERT_EQ(qbstmst(20, TMR1_UNIT_MILLISECOND, &Calls::Exit, &calls_, &cancelled, &reason), 0);
  ASSERT_EQ(qbstmst(1, TMR1_UNIT_SECOND, &Calls::Exit, &calls_, &queued, &reason), 0);
  ASSERT_EQ(Vector().timer.CancelTimer(cancelled, TMR1_UNIT_MILLISECOND, &left), 0);
  EXPECT_EQ(left, 20);
  clock_.Advance(20 * kMs);
  EXPECT_EQ(calls_.Count(), 1u);  // the cancelled one is passed, not driven
  // The last handle pairs the check number of a live timer with an address that is no timer's, so
  // a matching number alone must not be enough.
  for (TMR1_Handle stale :
       {driven, cancelled, TMR1_Handle{}, TMR1_Handle{queued.check, 0, &left}}) {
    EXPECT_EQ(Vector().timer.QueryTimer(stale, 0, &left), TMR1_STATUS_BAD_HANDLE);
    EXPECT_EQ(Vector().timer.CancelTimer(stale, 0, &left), TMR1_STATUS_BAD_HANDLE);
    EXPECT_EQ(Vector().timer.GetTimerReason(stale, &reason), TMR1_STATUS_BAD_HANDLE);
  }
  // A one-shot timer's handle is no pulsar's.
  EXPECT_EQ(Vector().pulsar.QueryPulsar(queued, 0, &left), TMR1_STATUS_BAD_HANDLE);
  EXPECT_EQ(Vector().pulsar.StopPulsar(queued, 0, &left), TMR1_STATUS_BAD_HANDLE);
  EXPECT_EQ(Vector().pulsar.DestroyParser(queued), TMR1_STATUS_BAD_HANDLE);
  // The refused pulsar calls left the timer queued: 1000 ms less the 20 that passed.
  EXPECT_EQ(Vector().timer.QueryTimer(queued, TMR1_UNIT_MILLISECOND, &left), 0);
  EXPECT_EQ(left, 980);
}

TEST_F(TimerTest, AFailingExitRoutineIsReportedAndTheThreadGoesOn) {
  qbstrcmd("ENABLE ERRLOG");
  qtest::TraceCapture trace("ERROR");
  TMR1_Handle handle{};
  int32_t reason = 0;
  // Throws an int, so a handler for std::exception alone would not catch it.
  auto throwing = [](void*) { throw 42; };
  ASSERT_EQ(qbstmst(10, TMR1_UNIT_MILLISECOND, throwing, nullptr, &handle, &reason), 0);
  // Due at the same time but set later, so it is driven after the failing one and shows that the
  // thread survived.
  ASSERT_EQ(qbstmst(10, TMR1_UNIT_MILLISECOND, &Calls::Exit, &calls_, &handle, &reason), 0);
  clock_.Advance(10 * kMs);
  EXPECT_EQ(calls_.Count(), 1u);
  EXPECT_TRUE(trace.Has("Requestor's timer exit failed"));
}

TEST_F(TimerTest, ExitRoutinesMaySetTimers) {
  struct Chain {
    Calls* calls;
    int left;
    static void Exit(void* chain) {
      auto* c = static_cast<Chain*>(chain);
      c->calls->Add();
      TMR1_Handle next{};
      int32_t reason = 0;
      // Sets the next timer from the clock-monitor thread, which already holds the request lock,
      // so scheduling must not take it again.
      if (--c->left > 0) qbstmst(10, TMR1_UNIT_MILLISECOND, &Chain::Exit, c, &next, &reason);
    }
  } chain{&calls_, 3};
  TMR1_Handle handle{};
  int32_t reason = 0;
  ASSERT_EQ(qbstmst(10, TMR1_UNIT_MILLISECOND, &Chain::Exit, &chain, &handle, &reason), 0);
  // Each timer is set only when the one before it runs, hence steps of 10 ms. The fourth step
  // shows that the chain ended after three.
  for (int i = 0; i < 4; ++i) clock_.Advance(10 * kMs);
  EXPECT_EQ(CallOffsets(), (std::vector<int64_t>{10 * kMs, 20 * kMs, 30 * kMs}));
}

TEST_F(TimerTest, TerminateDropsQueuedTimersAndReturnsPausers) {
  const TMR1_TimerTable timers = Vector().timer;  // the anchor goes with Terminate
  int32_t paused = -1, pauseReason = -1;
  const uint64_t seen = clock_.Registrations();
  std::thread pauser([&] { paused = qbstmp(1, TMR1_UNIT_SECOND, &pauseReason); });
  ASSERT_TRUE(clock_.WaitForRegistrationsAbove(seen));  // the pause's timer is queued
  TMR1_Handle handle{};
  int32_t reason = 0;
  ASSERT_EQ(qbstmst(10, TMR1_UNIT_MILLISECOND, &Calls::Exit, &calls_, &handle, &reason), 0);
  clock_.Settle();
  EXPECT_EQ(qbstmtrm(), 0);
  // Keeps TearDown from expecting a second Terminate to succeed.
  terminated_ = true;
  pauser.join();
  EXPECT_EQ(paused, TMR1_STATUS_FAILED);
  EXPECT_EQ(pauseReason, TMR1_REASON_GENERAL);
  // The 10 ms timer was dropped, not driven early.
  EXPECT_EQ(calls_.Count(), 0u);
  int32_t left = 0;
  EXPECT_EQ(timers.QueryTimer(handle, 0, &left), TMR1_STATUS_BAD_HANDLE);
  EXPECT_EQ(qbstmtrm(), TMR1_STATUS_FAILED);  // nothing left to end
}

TEST_F(TimerTest, AWallClockStepChangesNoFiringTime) {
  TMR1_Handle timer{}, pulsar{};
  int32_t reason = 0;
  ASSERT_EQ(qbstmst(100, TMR1_UNIT_MILLISECOND, &Calls::Exit, &calls_, &timer, &reason), 0);
  ASSERT_EQ(qbstmcp(1, TMR1_UNIT_SECOND, &Calls::Exit, &calls_, &pulsar, &reason), 0);
  // The step also wakes the waiting thread, so it has to work out its wait again with the changed
  // wall time.
  clock_.StepWall(-3600 * kS);  // back an hour
  clock_.Settle();
  EXPECT_EQ(calls_.Count(), 0u);
  AdvanceTo(99 * kMs);
  EXPECT_EQ(calls_.Count(), 0u);
  AdvanceTo(100 * kMs);
  EXPECT_EQ(CallOffsets(), (std::vector<int64_t>{100 * kMs}));
  // Started at 100 ms, so the pulsar calls at once and 100 ms appears twice: once for the timer,
  // once for the pulsar.
  ASSERT_EQ(Vector().pulsar.StartPulsar(pulsar, 0, 0), 0);
  clock_.Settle();
  clock_.StepWall(7200 * kS);  // forward two hours
  AdvanceTo(1099 * kMs);
  EXPECT_EQ(CallOffsets(), (std::vector<int64_t>{100 * kMs, 100 * kMs}));
  AdvanceTo(1100 * kMs);
  EXPECT_EQ(CallOffsets(), (std::vector<int64_t>{100 * kMs, 100 * kMs, 1100 * kMs}));
}

// Instrumentation is told each timer's real size, and that it went when it was driven.
TEST_F(TimerTest, InstrumentationCountsTimersByTheirSize) {
  qbsmtint();
  qbsmtswh(1);
  // Walks the circular class list until it is back at the head in the anchor. With no TIMER class,
  // the result stays 0 and 0.
  auto timers = [] {
    qbsmt_anchor_t* anchor = qbsmtlme();
    std::pair<uint32_t, uint32_t> found{0, 0};  // count, bytes
    for (qbsmt_class_t* c = anchor->classes.next; c != &anchor->classes; c = c->next)
      if (std::string(c->name) == "TIMER") found = {c->count, c->bytes};
    qbsmtume();
    return found;
  };
  TMR1_Handle first{}, second{};
  int32_t reason = 0;
  ASSERT_EQ(qbstmstm(10, TMR1_UNIT_MILLISECOND, &Calls::Exit, &calls_, "FIRST", &first, &reason),
            0);
  ASSERT_EQ(qbstmst(20, TMR1_UNIT_MILLISECOND, &Calls::Exit, &calls_, &second, &reason), 0);
  // The timer set with a name counts the same bytes as the one without.
  EXPECT_EQ(timers(), std::make_pair(2u, static_cast<uint32_t>(2 * sizeof(qbsmem::TimerObject))));
  clock_.Advance(10 * kMs);
  EXPECT_EQ(timers(), std::make_pair(1u, static_cast<uint32_t>(sizeof(qbsmem::TimerObject))));
  clock_.Advance(10 * kMs);
  EXPECT_EQ(timers().first, 0u);
  qbsmtswh(0);
}

}  // namespace
}  // namespace timer_test
