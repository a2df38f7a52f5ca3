/*
 * Drives timers from one clock-monitor thread over a circular queue sorted by expiry, with queue_
 * as its head. Callers make an object, set its expiry and link it through Schedule or Enqueue; Run
 * sleeps until the first expiry, and Drive calls the exits that are due, releases one-shot timers
 * and passes pulsars to Reschedule. The mutex request_ guards the queue and the stop flags and is
 * held while exits run; live_ guards the set of live objects that Find consults. Where both are
 * held, request_ is taken first.
 */
#include "timer_service.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include "durations.h"
#include "pause_event.h"
#include "qbscore/errors.h"
#include "qbscore/metrics.h"
#include "qbscore/qbstr.h"
#include "qfn/ras1.h"

namespace qbsmem {
namespace {

RAS1_EPB monitorBlock_ = {"tmr10cmt", __FILE__, "TMR1", 0, 0};

// The "Nsecs" lines need both the timer level and this bit of the unit's own.
constexpr uint32_t kTimeLines = RAS1_TIMER | 0x1000000;

}  // namespace

TimerService::TimerService(TimerClock& clock, GMM1_Handle area, const TMR1_Vector* vector)
    : clock_(clock), area_(area), vector_(vector) {}

// A std::thread may not be destroyed while joinable, so the thread is ended first, and the queued
// timers are given back before their area goes. After a failed Start there is just the area to
// destroy.
TimerService::~TimerService() {
  if (monitor_.joinable()) Shutdown();
  GMM1_DestroySpace(area_);
}

int TimerService::Start() {
  try {
    monitor_ = std::thread([this] { Run(); });
  } catch (const std::system_error& error) {
    return error.code().value();
  }
  return 0;
}

void TimerService::Shutdown() {
  {
    // Changed under the lock, so the thread cannot miss it between its test and its wait.
    // stopping_ makes Enqueue refuse; shutdown_ ends Run.
    std::lock_guard<std::mutex> lock(request_);
    stopping_ = true;
    shutdown_ = true;
    wake_.notify_all();
  }
  // Joined without the lock, which the thread needs to come out of its wait.
  if (monitor_.joinable()) monitor_.join();
  std::lock_guard<std::mutex> lock(request_);
  while (queue_.next != &queue_) {
    TimerObject* timer = queue_.next;
    Unlink(timer);
    // The exits of leftover timers are not called, but a pausing thread must be woken. Its event
    // is reached through the timer, so this comes before Release.
    if (timer->exit == &PostEndPause) CancelPause(timer->argument);
    Release(timer);
  }
}

int64_t TimerService::ToWall(int64_t monotonic) {
  return monotonic + (clock_.WallNanoseconds() - clock_.MonotonicNanoseconds());
}

// Uses the present offset of the two clocks: with wall at 5000 s and monotonic at 200 s, wall 5010
// s becomes 210 s. A later step of the wall clock does not move a deadline already converted.
int64_t TimerService::FromWall(int64_t wall) {
  return wall - (clock_.WallNanoseconds() - clock_.MonotonicNanoseconds());
}

bool TimerService::OnMonitorThread() const {
  // Run stores the id at its start and clears it at its end; a default id equals no running
  // thread's.
  return monitorId_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

TimerObject* TimerService::MakeObject(size_t size, int32_t quantity, int32_t unit, TMR1_Exit exit,
                                      void* argument, int32_t* status, int32_t* reason) {
  RAS1_DECLARE("TMR1");
  *reason = TMR1_REASON_GENERAL;
  if (quantity <= 0) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Invalid time quantity requested");
    *status = TMR1_STATUS_REFUSED;
    *reason = TMR1_REASON_QUANTITY;
    return nullptr;
  }
  if (!KnownUnit(unit)) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Invalid time unit requested");
    *status = TMR1_STATUS_REFUSED;
    *reason = TMR1_REASON_UNIT;
    return nullptr;
  }
  void* storage = nullptr;
  int32_t allocated = GMM1_AllocateStorage(area_, static_cast<uint32_t>(size), &storage);
  if (allocated != GMM1_STATUS_DONE) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Could not allocate timer object");
    *status = allocated;
    return nullptr;
  }
  // The size picks the type. periodic is still 0 here, so the maker of a pulsar must set it before
  // anything can release the object.
  TimerObject* timer = size == sizeof(PulsarObject) ? &(new (storage) PulsarObject)->timer
                                                    : new (storage) TimerObject;
  timer->vector = vector_;
  timer->service = this;
  timer->exit = exit;
  timer->argument = argument;
  timer->unit = unit;
  std::lock_guard<std::mutex> lock(live_);
  if (++counter_ == 0) ++counter_;  // 0 marks a handle that is no longer valid
  timer->check = counter_;
  liveObjects_.insert(timer);
  *status = TMR1_STATUS_DONE;
  return timer;
}

void TimerService::Retire(TimerObject* timer) {
  std::lock_guard<std::mutex> lock(live_);
  timer->check = 0;
  liveObjects_.erase(timer);
}

void TimerService::Release(TimerObject* timer) {
  // The timer must be off the queue. Retire comes first: it waits for holders of the live lock and
  // makes the handle stale, so no look-up reaches the object while it is destroyed.
  Retire(timer);
  if (qbsmtact()) qbsmtupm(QBSMT_DELETE, timer, "TIMER", nullptr, 0, 0, 0, 0);
  if (timer->periodic)
    AsPulsar(timer)->~PulsarObject();
  else
    timer->~TimerObject();
  GMM1_FreeStorage(area_, timer);
}

TimerObject* TimerService::Find(TMR1_Handle handle) {
  // Live lock held. Membership is tested before the object is read, since a stale handle may point
  // to freed storage; the check number then tells apart a newer timer at the same address.
  if (handle.check == 0 || liveObjects_.count(handle.object) == 0) return nullptr;
  TimerObject* timer = static_cast<TimerObject*>(handle.object);
  return timer->check == handle.check ? timer : nullptr;
}

std::unique_lock<std::mutex> TimerService::LockRequests() {
  // The clock-monitor thread already holds request_ when it runs exit routines, and a std::mutex
  // may not be locked twice by one thread; the caller gets an empty lock.
  if (OnMonitorThread()) return std::unique_lock<std::mutex>();
  return std::unique_lock<std::mutex>(request_);
}

void TimerService::Insert(TimerObject* timer) {
  const int64_t expiry = timer->expiry.load(std::memory_order_relaxed);
  // Equal expiries keep their order of arrival: 20 put into 10, 20, 30 goes behind the old 20. In
  // an empty queue, after is the head itself and the same links work.
  TimerObject* after = queue_.next;
  while (after != &queue_ && after->expiry.load(std::memory_order_relaxed) <= expiry)
    after = after->next;
  timer->next = after;
  timer->previous = after->previous;
  after->previous->next = timer;
  after->previous = timer;
}

void TimerService::Unlink(TimerObject* timer) {
  timer->previous->next = timer->next;
  timer->next->previous = timer->previous;
  timer->next = timer->previous = timer;
}

int32_t TimerService::Schedule(TimerObject* timer, bool lock) {
  std::unique_lock<std::mutex> held;
  if (lock && !OnMonitorThread()) held = std::unique_lock<std::mutex>(request_);
  // A wake-up is wanted just when another thread took the lock here; the clock-monitor thread
  // reads the queue again before it waits.
  return Enqueue(timer, held.owns_lock());
}

int32_t TimerService::Enqueue(TimerObject* timer, bool post) {
  if (stopping_) return TMR1_STATUS_FAILED;
  Insert(timer);
  // A timer behind the first changes nothing the thread waits for.
  if (queue_.next == timer && post) {
    newTimer_ = true;
    wake_.notify_all();
  }
  return TMR1_STATUS_DONE;
}

uint32_t TimerService::NewTimerWakeups() const { return newTimerWakeups_; }

void TimerService::TraceTime(int line, const char* format, int64_t monotonic) {
  if ((qfn::RAS1_Level(&monitorBlock_) & kTimeLines) != kTimeLines) return;
  const int64_t wall = ToWall(monotonic);
  const time_t seconds = static_cast<time_t>(wall / kNanosecondsPerSecond);
  char text[32] = "";
  ctime_r(&seconds, text);
  RAS1_Printf(&monitorBlock_, line, format, static_cast<int>(wall % kNanosecondsPerSecond), text);
}

bool TimerService::FirstDue() {
  return queue_.next != &queue_ && queue_.next->expiry.load(std::memory_order_relaxed) <= Now();
}

void TimerService::Run() {
  monitorId_.store(std::this_thread::get_id(), std::memory_order_release);
  qbsercm();
  // Held for the whole loop except while WaitUntil sleeps, so exit routines run under it too.
  std::unique_lock<std::mutex> lock(request_);
  while (!shutdown_) {
    bool due = false;
    if (queue_.next != &queue_) {
      const int64_t target = queue_.next->expiry.load(std::memory_order_relaxed);
      TraceTime(__LINE__, "CMT Timer Wait   Nsecs=%.09d %s", Now());
      TraceTime(__LINE__, "CMT Timer Target Nsecs=%.09d %s", target);
      due = clock_.WaitUntil(wake_, lock, target);
    } else {
      clock_.WaitUntil(wake_, lock, std::numeric_limits<int64_t>::max());
    }
    if (shutdown_) {
      TraceTime(__LINE__, "CMT Shutdown  at Nsecs=%.09d %s", Now());
      break;
    }
    if (newTimer_) {
      // A new first timer changes the target. The inner loop below drives it if it is already due;
      // otherwise the next round waits for it.
      newTimer_ = false;
      ++newTimerWakeups_;
      TraceTime(__LINE__, "CMT New Timer    Nsecs=%.09d %s", Now());
    } else if (due) {
      TraceTime(__LINE__, "CMT Timer Wakeup Nsecs=%.09d %s", Now());
      if (queue_.next != &queue_)
        TraceTime(__LINE__, "CMT Target Was   Nsecs=%.09d %s", queue_.next->expiry.load());
      Drive();
    } else {
      TraceTime(__LINE__, "CMT0 Timer Wakeup Nsecs=%.09d %s", Now());
      if (queue_.next != &queue_)
        TraceTime(__LINE__, "CMT0 Target Was   Nsecs=%.09d %s", queue_.next->expiry.load());
      Drive();
    }
    while (!shutdown_ && FirstDue()) Drive();
  }
  lock.unlock();
  qbserdm();
  monitorId_.store(std::thread::id(), std::memory_order_release);
}

void TimerService::Drive() {
  RAS1_DECLARE("TMR1");
  std::vector<PulsarObject*> driven;
  // One time serves the whole pass: a timer that comes due while exits run is left to Run's next
  // FirstDue test.
  const int64_t now = Now();
  TimerObject* timer = queue_.next;
  while (timer != &queue_) {
    TimerObject* next = timer->next;
    if (timer->cancelled.load()) {
      // A cancelled timer, or a pulsar destroyed while running; stopped pulsars are off the queue.
      if (!timer->periodic || AsPulsar(timer)->state.load() == TMR1_PULSAR_RUNNING) {
        Unlink(timer);
        Release(timer);
      }
      timer = next;
      continue;
    }
    if (timer->expiry.load(std::memory_order_relaxed) > now) break;
    // Off the queue before the exit runs, so that the routine can start its pulsar again after a
    // stop.
    Unlink(timer);
    try {
      timer->exit(timer->argument);
    } catch (...) {
      qbstrerr(&RAS1__EPB_, __LINE__, "Requestor's timer exit failed");
    }
    if (timer->periodic)
      driven.push_back(AsPulsar(timer));
    else
      Release(timer);
    // The exit routine may have changed the queue: go on from its front.
    timer = queue_.next;
  }
  const int64_t after = Now();
  for (PulsarObject* pulsar : driven) {
    // A pulsar stopped by an exit is no longer RUNNING, and one started again is already linked;
    // both are left alone.
    if (pulsar->timer.cancelled.load() && pulsar->state.load() == TMR1_PULSAR_RUNNING)
      Release(&pulsar->timer);  // destroyed by its own exit routine
    else if (pulsar->state.load() == TMR1_PULSAR_RUNNING && !pulsar->timer.Linked())
      Reschedule(pulsar, after);
  }
}

void TimerService::Reschedule(PulsarObject* pulsar, int64_t now) {
  RAS1_DECLARE("TMR1");
  const int64_t interval = pulsar->Interval();
  // Counted from the old expiry, not from now, so the ticks do not drift. Expiry 100 s, interval
  // 10 s and now 125 s log 110 s and 120 s as missed, without an exit call for them, and queue 130
  // s.
  int64_t expiry = pulsar->timer.expiry.load(std::memory_order_relaxed) + interval;
  while (expiry <= now) {
    const int64_t missed = ToWall(expiry);
    const int64_t seen = ToWall(now);
    qbstrerr(&RAS1__EPB_, __LINE__,
             "QLBTMDTE: Interval Missed Seconds=%d Nsecs=%d Detected at Seconds=%d Nsecs=%d\n",
             static_cast<int>(missed / kNanosecondsPerSecond),
             static_cast<int>(missed % kNanosecondsPerSecond),
             static_cast<int>(seen / kNanosecondsPerSecond),
             static_cast<int>(seen % kNanosecondsPerSecond));
    expiry += interval;
  }
  pulsar->timer.expiry.store(expiry, std::memory_order_relaxed);
  int32_t status = Schedule(&pulsar->timer, false);
  if (status != TMR1_STATUS_DONE)
    qbstrerr(&RAS1__EPB_, __LINE__, "ScheduleTimer failed: status = %d", status);
}

}  // namespace qbsmem
