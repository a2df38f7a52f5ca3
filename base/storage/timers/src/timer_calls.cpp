// One-shot timers and pauses: qbstmstm, qbstmst, qbstmp, QueryTimer, CancelTimer and
// GetTimerReason, and the operation vector.
#include <limits>
#include <memory>
#include <mutex>

#include "durations.h"
#include "pause_event.h"
#include "pulsar_calls.h"
#include "qbscore/metrics.h"
#include "qbscore/qbstr.h"
#include "qfn/ras1.h"
#include "timer_object.h"
#include "timer_operations.h"
#include "timer_service.h"

namespace qbsmem {
namespace {

int32_t Pause(int32_t quantity, int32_t unit, int32_t* reason) {
  return qbstmp(quantity, unit, reason);
}

int32_t SetTimer(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                 TMR1_Handle* handle, int32_t* reason) {
  return qbstmst(quantity, unit, exit, argument, handle, reason);
}

// The time left of a live timer into timeLeft, the reason kept in the timer (live lock held).
int32_t TimeLeftInto(TimerService& service, TimerObject* timer, int32_t unit, int32_t* timeLeft) {
  RAS1_DECLARE("TMR1");
  // Unit 0 asks for the timer's own unit. A timer that is due but not yet driven gives zero or a
  // negative count.
  const TimeLeft left =
      TimeLeftOf(timer->expiry.load(std::memory_order_relaxed), service.Now(), unit, timer->unit);
  if (left.status == TMR1_STATUS_REFUSED)
    qbstrerr(&RAS1__EPB_, __LINE__, "Invalid unit parm value");
  else if (left.status == TMR1_STATUS_FAILED)
    qbstrerr(&RAS1__EPB_, __LINE__, "Invalid Unit encountered");
  // On a refusal timeLeft is left untouched. The reason is stored either way, so a success
  // replaces an older one with 0.
  if (left.status == TMR1_STATUS_DONE || left.status == TMR1_STATUS_OWN_UNIT)
    *timeLeft = left.value;
  timer->reason.store(left.reason);
  return left.status;
}

int32_t Initiate() { return qbstmini(); }
int32_t Terminate() { return qbstmtrm(); }

}  // namespace

int32_t TimeLeftOfLive(TimerService& service, TimerObject* timer, int32_t unit, int32_t* timeLeft) {
  return TimeLeftInto(service, timer, unit, timeLeft);
}

int32_t QueryTimer(TMR1_Handle handle, int32_t unit, int32_t* timeLeft) {
  RAS1_DECLARE("TMR1");
  std::shared_ptr<TimerService> service = LocateService();
  if (!service) return TMR1_STATUS_BAD_HANDLE;
  // Held until the return: Release must take this lock in Retire before it destroys the object, so
  // the timer stays readable here without the request lock.
  auto live = service->LockLive();
  TimerObject* timer = service->Find(handle);
  if (!timer) return TMR1_STATUS_BAD_HANDLE;
  const int32_t status = TimeLeftInto(*service, timer, unit, timeLeft);
  if (status != TMR1_STATUS_DONE && status != TMR1_STATUS_OWN_UNIT)
    qbstrerr(&RAS1__EPB_, __LINE__, "Error in Timer");
  return status;
}

// Takes the live lock but not the request lock, so it may not touch the queue; it leaves a mark
// for Drive, which unlinks and releases the timer. The cancel stands whatever TimeLeftInto
// answers, a refused unit included.
int32_t CancelTimer(TMR1_Handle handle, int32_t unit, int32_t* timeLeft) {
  std::shared_ptr<TimerService> service = LocateService();
  if (!service) return TMR1_STATUS_BAD_HANDLE;
  auto live = service->LockLive();
  TimerObject* timer = service->Find(handle);
  if (!timer) return TMR1_STATUS_BAD_HANDLE;
  timer->cancelled.store(1);
  const int32_t status = TimeLeftInto(*service, timer, unit, timeLeft);
  // The object stays queued until the clock-monitor thread passes it; its handle is done.
  timer->check = 0;
  return status;
}

int32_t GetTimerReason(TMR1_Handle handle, int32_t* reason) {
  std::shared_ptr<TimerService> service = LocateService();
  if (!service) return TMR1_STATUS_BAD_HANDLE;
  auto live = service->LockLive();
  TimerObject* timer = service->Find(handle);
  if (!timer) return TMR1_STATUS_BAD_HANDLE;
  *reason = timer->reason.load();
  return TMR1_STATUS_DONE;
}

// Entries are matched by position. QueryPulsar and StopPulsar have the same signature, as do
// CreatePulsar and CreateActivePulsar, so a swapped pair would still compile. InitiateLocked
// copies this table into the anchor's head.
const TMR1_Vector kTimerVector = {
    {&Pause, &SetTimer, &QueryTimer, &CancelTimer, &GetTimerReason},
    {&CreatePulsar, &StartPulsar, &CreateActivePulsar, &QueryPulsar, &StopPulsar, &DestroyParser,
     &SynchronizePulsar, &GetPulsarReason},
    {&Initiate, &Terminate},
    1,
};

}  // namespace qbsmem

// Arms a one-shot timer; qbstmst, and through it qbstmp, end here. The handle is filled in before
// the timer is queued, because the exit routine can run before this call returns.
extern "C" int32_t qbstmstm(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                            const char* tag, TMR1_Handle* handle, int32_t* reason) {
  RAS1_DECLARE("TMR1");
  using namespace qbsmem;
  *reason = TMR1_REASON_GENERAL;
  std::shared_ptr<TimerService> service = LocateOrInitiate();
  if (!service) {
    qbstrerr(&RAS1__EPB_, __LINE__, "TRC1 anchor could not be located or created");
    return TMR1_STATUS_FAILED;
  }
  // Read before the object is made, so the time spent on that does not push the deadline back.
  const int64_t now = service->Now();
  const int64_t wallNow = service->Clock().WallNanoseconds();
  int32_t status = TMR1_STATUS_DONE;
  TimerObject* timer =
      service->MakeObject(sizeof(TimerObject), quantity, unit, exit, argument, &status, reason);
  if (!timer) return status;
  *handle = TMR1_Handle{timer->check, 0, timer};
  timer->periodic = 0;
  const Interval interval = IntervalOf(quantity, unit);
  status = interval.status;
  *reason = interval.reason;
  // The wall-clock second of the expiry must fit 32 bits too: at second 1,700,000,000 an interval
  // of 3,000,000,000 s is valid by itself but refused here.
  if (status == TMR1_STATUS_DONE &&
      (wallNow + interval.Total()) / kNanosecondsPerSecond > std::numeric_limits<uint32_t>::max()) {
    status = TMR1_STATUS_REFUSED;
    *reason = TMR1_REASON_TOO_LARGE;
  }
  if (status == TMR1_STATUS_DONE) {
    timer->expiry.store(now + interval.Total(), std::memory_order_relaxed);
    timer->reason.store(TMR1_REASON_NONE);
    // Reported before it is queued: once queued it may be driven and given back at once.
    if (qbsmtact()) qbsmtupm(QBSMT_CREATE, timer, "TIMER", tag, 0, sizeof(TimerObject), 0, 0);
    // After a successful Schedule the clock-monitor thread may already have released the timer, so
    // it is not touched again.
    status = service->Schedule(timer, true);
    if (status != TMR1_STATUS_DONE) *reason = TMR1_REASON_GENERAL;
  }
  // A timer that failed was never linked, so Release, which does not unlink, can take it directly.
  if (status != TMR1_STATUS_DONE) {
    auto requests = service->LockRequests();
    service->Release(timer);
  }
  return status;
}

extern "C" int32_t qbstmst(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                           TMR1_Handle* handle, int32_t* reason) {
  return qbstmstm(quantity, unit, exit, argument, nullptr, handle, reason);
}

extern "C" int32_t qbstmp(int32_t quantity, int32_t unit, int32_t* reason) {
  using namespace qbsmem;
  // The clock-monitor thread cannot pause: nothing would drive its timer.
  if (std::shared_ptr<TimerService> service = LocateService();
      service && service->OnMonitorThread()) {
    *reason = TMR1_REASON_GENERAL;
    return TMR1_STATUS_FAILED;
  }
  // The event lives on this stack, so after a successful qbstmst the call may not return until it
  // is posted. PostEndPause is also the mark by which Shutdown finds a waiting pause and ends it.
  PauseEvent event;
  TMR1_Handle handle{};
  int32_t status = qbstmst(quantity, unit, &PostEndPause, &event, &handle, reason);
  if (status != TMR1_STATUS_DONE) return status;
  std::unique_lock<std::mutex> lock(event.lock);
  // The post may come before the wait starts; the predicate then returns at once, and it also sees
  // through spurious wake-ups.
  event.posted_signal.wait(lock, [&event] { return event.posted; });
  if (event.status != TMR1_STATUS_DONE) *reason = TMR1_REASON_GENERAL;
  return event.status;
}
