// Pulsars on a hand-moved clock: intervals, start and stop on the old phase, missed
// intervals, alignment and synchronisation.
#include <string>
#include <vector>

#include "qbscore/qbstr.h"
#include "qbsmem/tmr1.h"
#include "qtest/trace_capture.h"
#include "timer_fixture.h"

namespace timer_test {
namespace {

using Offsets = std::vector<int64_t>;

// Checks at which times pulsars call their exit routine and what each operation answers in a given
// state, on a clock that stands still between steps. A test makes a pulsar, works on it through
// the table in the vector, moves the clock with AdvanceTo and compares the recorded times with
// offsets from start_. Moving the clock normally returns once the clock-monitor thread waits
// again, so the calls can be read straight away. A call is stamped with the clock's present time,
// so the clock has to stop at each expected tick: after one jump from 0 to 4 s, a 2 s tick would
// read 4 s.
class PulsarTest : public TimerTest {
 protected:
  const TMR1_PulsarTable& P() { return Vector().pulsar; }
  // The reason is kept with the pulsar, so this works only while the handle is live. The starting
  // -1 would show a call that stored nothing.
  int32_t Reason(TMR1_Handle handle) {
    int32_t reason = -1;
    EXPECT_EQ(P().GetPulsarReason(handle, &reason), 0);
    return reason;
  }
  // Makes a pulsar that is already running. Settle lets the clock-monitor thread take it, so the
  // first call, due at once, is recorded on return. The clock of calls must be set before this.
  TMR1_Handle Active(int32_t quantity, int32_t unit, Calls* calls) {
    TMR1_Handle handle{};
    int32_t reason = 0;
    EXPECT_EQ(qbstmcap(quantity, unit, &Calls::Exit, calls, &handle, &reason), 0);
    clock_.Settle();
    return handle;
  }
};

TEST_F(PulsarTest, IntervalLimits) {
  struct Case {
    int32_t quantity, unit, status, reason;
  } const cases[] = {
      {5, TMR1_UNIT_MILLISECOND, 1, TMR1_REASON_RESOLUTION},
      {10, TMR1_UNIT_MILLISECOND, 0, 0},
      {1500, TMR1_UNIT_MILLISECOND, 0, 0},
      {0, TMR1_UNIT_SECOND, 1, TMR1_REASON_QUANTITY},
      {1, 999, 1, TMR1_REASON_UNIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quantity << " x " << c.unit);
    TMR1_Handle handle{};
    // Starts at -1 so that the 0 expected on success must really have been written.
    int32_t reason = -1;
    EXPECT_EQ(qbstmcp(c.quantity, c.unit, &Calls::Exit, &calls_, &handle, &reason), c.status);
    EXPECT_EQ(reason, c.reason);
    if (c.status == 0) {
      int32_t left = 0;
      EXPECT_EQ(P().QueryPulsar(handle, 0, &left), TMR1_STATUS_WRONG_STATE);  // made stopped
      EXPECT_EQ(Reason(handle), TMR1_REASON_NOT_RUNNING);
      EXPECT_EQ(P().DestroyParser(handle), 0);
    }
  }
  EXPECT_EQ(calls_.Count(), 0u);
}

TEST_F(PulsarTest, ActivePulsarCallsAtOnceThenEveryInterval) {
  // The stop at 1999 ms would record a tick that came up to 1 ms early as an offset of its own.
  Active(2, TMR1_UNIT_SECOND, &calls_);
  AdvanceTo(1999 * kMs);
  AdvanceTo(2 * kS);
  AdvanceTo(4 * kS);
  EXPECT_EQ(CallOffsets(), (Offsets{0, 2 * kS, 4 * kS}));
}

TEST_F(PulsarTest, SlowExitRoutineMissesIntervals) {
  qbstrcmd("ENABLE ERRLOG");
  qtest::TraceCapture trace("ERROR");
  struct Slow {
    Calls* calls;
    qtest::ManualClock* clock;
    static void Exit(void* slow) {
      auto* s = static_cast<Slow*>(slow);
      s->calls->Add();
      // Runs on the clock-monitor thread, where Advance only moves the time and does not wait for
      // that thread to settle. Only the first call is slow.
      if (s->calls->Count() == 1) s->clock->Advance(3500 * kMs);  // takes 3.5 s
    }
  } slow{&calls_, &clock_};
  TMR1_Handle handle{};
  int32_t reason = 0;
  ASSERT_EQ(qbstmcap(1, TMR1_UNIT_SECOND, &Slow::Exit, &slow, &handle, &reason), 0);
  clock_.Settle();
  // The ticks at 1, 2 and 3 s passed while the routine ran from 0 to 3.5 s.
  EXPECT_EQ(trace.Count("QLBTMDTE: Interval Missed"), 3);
  const int64_t wall = 1'800'000'000;
  EXPECT_TRUE(trace.Has("Interval Missed Seconds=" + std::to_string(wall + 3) +
                        " Nsecs=0 Detected at Seconds=" + std::to_string(wall + 3) +
                        " Nsecs=500000000"));
  // The clock already stands at 3.5 s, so this moves it by 499 ms. Missed ticks are not made up;
  // the next call is the one at 4 s.
  AdvanceTo(3999 * kMs);
  EXPECT_EQ(CallOffsets(), (Offsets{0}));
  AdvanceTo(4 * kS);
  EXPECT_EQ(CallOffsets(), (Offsets{0, 4 * kS}));
}

TEST_F(PulsarTest, RestartKeepsThePhase) {
  TMR1_Handle handle = Active(1, TMR1_UNIT_SECOND, &calls_);
  AdvanceTo(1 * kS);  // a tick
  int32_t left = 0;
  ASSERT_EQ(P().StopPulsar(handle, TMR1_UNIT_MILLISECOND, &left), 0);
  EXPECT_EQ(left, 1000);
  AdvanceTo(4500 * kMs);  // 3.5 intervals
  EXPECT_EQ(P().QueryPulsar(handle, 0, &left), TMR1_STATUS_WRONG_STATE);
  EXPECT_EQ(Reason(handle), TMR1_REASON_NOT_RUNNING);
  // Zero quantity and unit keep the old interval and its phase. The grid is 0, 1, 2 s and so on,
  // so a start at 4.5 s leaves 500 ms until 5 s, and there is no call at the start itself.
  ASSERT_EQ(P().StartPulsar(handle, 0, 0), 0);
  EXPECT_EQ(P().StartPulsar(handle, 0, 0), TMR1_STATUS_WRONG_STATE);
  EXPECT_EQ(Reason(handle), TMR1_REASON_RUNNING);
  ASSERT_EQ(P().QueryPulsar(handle, TMR1_UNIT_MILLISECOND, &left), 0);
  EXPECT_EQ(left, 500);
  AdvanceTo(4999 * kMs);
  AdvanceTo(5 * kS);  // half an interval later, on the old phase
  AdvanceTo(6 * kS);
  EXPECT_EQ(CallOffsets(), (Offsets{0, 1 * kS, 5 * kS, 6 * kS}));
}

TEST_F(PulsarTest, RestartWithANewInterval) {
  TMR1_Handle handle = Active(1, TMR1_UNIT_SECOND, &calls_);
  int32_t left = 0;
  ASSERT_EQ(P().StopPulsar(handle, 0, &left), 0);
  AdvanceTo(300 * kMs);
  // A refused start leaves the pulsar stopped and still able to start, as the accepted one below
  // shows.
  EXPECT_EQ(P().StartPulsar(handle, 1, 77), TMR1_STATUS_REFUSED);
  EXPECT_EQ(Reason(handle), TMR1_REASON_START_UNIT);
  EXPECT_EQ(P().StartPulsar(handle, 5, TMR1_UNIT_MILLISECOND), TMR1_STATUS_REFUSED);
  EXPECT_EQ(Reason(handle), TMR1_REASON_RESOLUTION);
  // A new interval starts at once, and the pulsar stays alive after a stop.
  ASSERT_EQ(P().StartPulsar(handle, 250, TMR1_UNIT_MILLISECOND), 0);
  clock_.Settle();
  AdvanceTo(550 * kMs);
  AdvanceTo(800 * kMs);
  EXPECT_EQ(CallOffsets(), (Offsets{0, 300 * kMs, 550 * kMs, 800 * kMs}));
  ASSERT_EQ(P().QueryPulsar(handle, 0, &left), 0);  // in its new unit
  EXPECT_EQ(left, 250);
}

TEST_F(PulsarTest, AlignedPulsars) {
  const uint32_t now = 1'800'000'000;
  TMR1_Handle handle{};
  int32_t reason = 0;
  // The start time is in whole wall-clock seconds; one already past is refused.
  EXPECT_EQ(qbstmcpa(1, TMR1_UNIT_SECOND, &Calls::Exit, &calls_, now - 1, &handle, &reason),
            TMR1_STATUS_REFUSED);
  EXPECT_EQ(reason, TMR1_REASON_RESOLUTION);
  AdvanceTo(400 * kMs);
  // Made at 0.4 s for second now + 2, so the first call comes at 2 s and not at 2.4 s.
  ASSERT_EQ(qbstmcpa(1, TMR1_UNIT_SECOND, &Calls::Exit, &calls_, now + 2, &handle, &reason), 0);
  clock_.Settle();
  AdvanceTo(1999 * kMs);
  EXPECT_EQ(calls_.Count(), 0u);
  AdvanceTo(2 * kS);
  AdvanceTo(3 * kS);
  EXPECT_EQ(CallOffsets(), (Offsets{2 * kS, 3 * kS}));
  EXPECT_EQ(P().StartPulsar(handle, 0, 0), TMR1_STATUS_WRONG_STATE);
}

TEST_F(PulsarTest, Synchronisation) {
  // Both pulsars are still queued when these locals go, so the clock must not move after the last
  // check.
  Calls leaderCalls, followerCalls;
  leaderCalls.clock = followerCalls.clock = &clock_;
  TMR1_Handle leader = Active(1, TMR1_UNIT_SECOND, &leaderCalls);
  AdvanceTo(300 * kMs);
  TMR1_Handle follower = Active(400, TMR1_UNIT_MILLISECOND, &followerCalls);  // 300, 700
  TMR1_Handle stopped{};
  int32_t reason = 0, left = 0;
  ASSERT_EQ(qbstmcp(1, TMR1_UNIT_SECOND, &Calls::Exit, &calls_, &stopped, &reason), 0);

  // The reason is stored with the first handle, the follower, even when the other pulsar is at
  // fault. With an empty first handle there is nowhere to keep one, so only the status is checked.
  EXPECT_EQ(P().SynchronizePulsar(follower, stopped, 1), TMR1_STATUS_WRONG_STATE);
  EXPECT_EQ(Reason(follower), TMR1_REASON_RUNNING);
  EXPECT_EQ(P().SynchronizePulsar(follower, TMR1_Handle{}, 1), TMR1_STATUS_BAD_HANDLE);
  EXPECT_EQ(Reason(follower), TMR1_REASON_OTHER_HANDLE);
  EXPECT_EQ(P().SynchronizePulsar(TMR1_Handle{}, leader, 1), TMR1_STATUS_BAD_HANDLE);

  AdvanceTo(500 * kMs);
  // Mode 1: the leader's expiry (1 s); then on the follower's own interval.
  ASSERT_EQ(P().SynchronizePulsar(follower, leader, 1), 0);
  AdvanceTo(1 * kS);
  AdvanceTo(1400 * kMs);
  ASSERT_EQ(followerCalls.at.size(), 3u);  // 0.3, 1.0, 1.4
  EXPECT_EQ(followerCalls.at[1], leaderCalls.at[1]);
  EXPECT_EQ(followerCalls.at[2] - start_, 1400 * kMs);
  // Other modes: the leader's phase (2.0, 3.0 ...) on the follower's interval: the grid
  // 1.2, 1.6, 2.0, so 1.6 comes next.
  AdvanceTo(1500 * kMs);
  // Counting back from the leader's 2.0 s in steps of 400 ms gives 1.6 s as the first time after
  // 1.5 s, instead of the 1.8 s due before.
  ASSERT_EQ(P().SynchronizePulsar(follower, leader, 0), 0);
  ASSERT_EQ(P().QueryPulsar(follower, TMR1_UNIT_MILLISECOND, &left), 0);
  EXPECT_EQ(left, 100);
  AdvanceTo(1600 * kMs);
  AdvanceTo(2 * kS);
  ASSERT_EQ(followerCalls.at.size(), 5u);
  EXPECT_EQ(followerCalls.at[3] - start_, 1600 * kMs);
  EXPECT_EQ(followerCalls.at[4], leaderCalls.at[2]);
}

TEST_F(PulsarTest, DestroyedPulsarsAnswerBadHandle) {
  TMR1_Handle running = Active(1, TMR1_UNIT_SECOND, &calls_);
  TMR1_Handle stopped{};
  int32_t reason = 0, left = 0;
  ASSERT_EQ(qbstmcp(1, TMR1_UNIT_SECOND, &Calls::Exit, &calls_, &stopped, &reason), 0);
  // This one is still queued for 1 s when its handle goes stale; the other was never started.
  ASSERT_EQ(P().DestroyParser(running), 0);
  ASSERT_EQ(P().DestroyParser(stopped), 0);
  for (TMR1_Handle gone : {running, stopped}) {
    EXPECT_EQ(P().StartPulsar(gone, 0, 0), TMR1_STATUS_BAD_HANDLE);
    EXPECT_EQ(P().StopPulsar(gone, 0, &left), TMR1_STATUS_BAD_HANDLE);
    EXPECT_EQ(P().QueryPulsar(gone, 0, &left), TMR1_STATUS_BAD_HANDLE);
    EXPECT_EQ(P().DestroyParser(gone), TMR1_STATUS_BAD_HANDLE);
    EXPECT_EQ(P().GetPulsarReason(gone, &reason), TMR1_STATUS_BAD_HANDLE);
    EXPECT_EQ(P().SynchronizePulsar(gone, gone, 1), TMR1_STATUS_BAD_HANDLE);
  }
  AdvanceTo(3 * kS);  // the running one is given back when the thread passes it
  EXPECT_EQ(CallOffsets(), (Offsets{0}));
}

TEST_F(PulsarTest, AnExitRoutineMayStopOrDestroyItsOwnPulsar) {
  struct Self {
    Calls* calls;
    TMR1_Handle handle;
    bool destroy;
    static void Exit(void* self) {
      auto* s = static_cast<Self*>(self);
      s->calls->Add();
      int32_t left = 0;
      const TMR1_Vector& v = Vector();
      // The second call comes at 100 ms. Without the stop or destroy, the four steps below would
      // bring the count to 5.
      if (s->calls->Count() == 2) {
        if (s->destroy)
          v.pulsar.DestroyParser(s->handle);
        else
          v.pulsar.StopPulsar(s->handle, 0, &left);
      }
    }
  };
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy);
    Calls calls;
    calls.clock = &clock_;
    Self self{&calls, {}, destroy};
    int32_t reason = 0;
    // Made stopped and started afterwards, so self.handle is filled in before the exit routine can
    // run.
    ASSERT_EQ(qbstmcp(100, TMR1_UNIT_MILLISECOND, &Self::Exit, &self, &self.handle, &reason), 0);
    ASSERT_EQ(P().StartPulsar(self.handle, 0, 0), 0);
    clock_.Settle();
    for (int i = 0; i < 4; ++i) clock_.Advance(100 * kMs);
    EXPECT_EQ(calls.Count(), 2u);
    int32_t left = 0;
    EXPECT_EQ(P().QueryPulsar(self.handle, 0, &left),
              destroy ? TMR1_STATUS_BAD_HANDLE : TMR1_STATUS_WRONG_STATE);
    // A stopped pulsar still exists and has to be destroyed; one destroyed by its own routine is
    // already gone.
    if (!destroy) {
      EXPECT_EQ(P().DestroyParser(self.handle), 0);
    }
  }
}

}  // namespace
}  // namespace timer_test
