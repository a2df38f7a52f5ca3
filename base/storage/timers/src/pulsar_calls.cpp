// Pulsars: periodic timers on the clock-monitor thread's queue.
//
// Every operation holds the request lock (the clock-monitor thread holds it already) for
// its whole length: the thread drives and gives back objects only under it, so a pulsar
// found live stays readable until the operation ends.
#include "pulsar_calls.h"

#include <memory>
#include <mutex>

#include "durations.h"
#include "qbscore/metrics.h"
#include "qbscore/qbstr.h"
#include "qfn/ras1.h"
#include "timer_object.h"
#include "timer_operations.h"
#include "timer_service.h"

namespace qbsmem {
namespace {

// The live pulsar of a handle: a stale handle, or one of a one-shot timer, finds none.
PulsarObject* FindPulsar(TimerService& service, TMR1_Handle handle) {
  // The live lock covers just the look-up; it is the request lock that keeps the object from being
  // released afterwards. The periodic test comes before the cast, since a one-shot timer has no
  // pulsar fields behind it.
  auto live = service.LockLive();
  TimerObject* timer = service.Find(handle);
  return timer && timer->periodic ? AsPulsar(timer) : nullptr;
}

void SetInterval(PulsarObject* pulsar, const Interval& interval) {
  pulsar->intervalSeconds = interval.seconds;
  pulsar->intervalNanoseconds = interval.nanoseconds;
}

int32_t Refuse(PulsarObject* pulsar, int32_t status, int32_t reason) {
  pulsar->timer.reason.store(reason);
  return status;
}

// Request lock held.
int32_t Queue(TimerService& service, PulsarObject* pulsar) {
  RAS1_DECLARE("TMR1");
  // Halt leaves cancelled at 1. It must be cleared before the pulsar is queued as RUNNING, or
  // Drive would take it for a destroyed one and release it.
  pulsar->timer.cancelled.store(0);
  pulsar->state.store(TMR1_PULSAR_RUNNING);
  const int32_t status = service.Enqueue(&pulsar->timer, !service.OnMonitorThread());
  // Enqueue refuses once the service is stopping. The pulsar is then off the queue, so its state
  // goes back to STOPPED and Destroy can release it at once.
  if (status != TMR1_STATUS_DONE) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Unable to schedule timer");
    pulsar->state.store(TMR1_PULSAR_STOPPED);
    return Refuse(pulsar, status, TMR1_REASON_GENERAL);
  }
  return Refuse(pulsar, TMR1_STATUS_DONE, TMR1_REASON_NONE);
}

// Request lock held: the pulsar leaves the queue and stops.
void Halt(TimerService& service, PulsarObject* pulsar) {
  // The expiry is left alone, so StopPulsar can still report the time to the tick and a restart
  // can find the old grid. Inside its own exit routine the pulsar is already unlinked, hence the
  // Linked test.
  pulsar->timer.cancelled.store(1);
  if (pulsar->state.load() == TMR1_PULSAR_RUNNING && pulsar->timer.Linked())
    service.Unlink(&pulsar->timer);
  pulsar->state.store(TMR1_PULSAR_STOPPED);
}

// Request lock held. The state decides who releases the object: a running pulsar keeps its storage
// until Drive meets the cancelled mark, which may be only after earlier timers in the queue have
// come due.
int32_t Destroy(TimerService& service, PulsarObject* pulsar) {
  pulsar->timer.cancelled.store(1);
  if (pulsar->state.load() != TMR1_PULSAR_RUNNING) {
    service.Release(&pulsar->timer);
  } else {
    // Queued (or in its exit routine): the clock-monitor thread gives it back when it
    // passes it; its handle is done now.
    service.Retire(&pulsar->timer);
  }
  return TMR1_STATUS_DONE;
}

// Runs operation on the live pulsar of handle under the request lock; 2 for a stale handle.
template <typename Operation>
int32_t WithPulsar(TMR1_Handle handle, Operation operation) {
  // The shared pointer keeps the service alive through the operation even if Terminate drops the
  // anchor's reference. It is declared before the lock, so the mutex is unlocked before its owner
  // can go.
  std::shared_ptr<TimerService> service = LocateService();
  if (!service) return TMR1_STATUS_BAD_HANDLE;
  auto requests = service->LockRequests();
  PulsarObject* pulsar = FindPulsar(*service, handle);
  if (!pulsar) return TMR1_STATUS_BAD_HANDLE;
  return operation(*service, pulsar);
}

}  // namespace

// Makes a pulsar in state NEW that is not queued yet; a later call gives it an expiry and queues
// it. MakeObject checks quantity and unit, then IntervalOf checks their product.
int32_t CreatePulsar(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                     TMR1_Handle* handle, int32_t* reason) {
  RAS1_DECLARE("TMR1");
  *reason = TMR1_REASON_GENERAL;
  std::shared_ptr<TimerService> service = LocateOrInitiate();
  if (!service) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Unable to locate TMR1 anchor");
    return TMR1_STATUS_FAILED;
  }
  int32_t status = TMR1_STATUS_DONE;
  TimerObject* timer =
      service->MakeObject(sizeof(PulsarObject), quantity, unit, exit, argument, &status, reason);
  if (!timer) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Unable to create pulsar");
    return status;
  }
  // Set before any path to Release, which picks the destructor by this flag.
  timer->periodic = 1;
  PulsarObject* pulsar = AsPulsar(timer);
  const Interval interval = IntervalOf(quantity, unit);
  if (interval.status != TMR1_STATUS_DONE) {
    *reason = interval.reason;
    auto requests = service->LockRequests();
    service->Release(timer);
    return interval.status;
  }
  SetInterval(pulsar, interval);
  pulsar->state.store(TMR1_PULSAR_NEW);
  timer->reason.store(TMR1_REASON_NONE);
  if (qbsmtact()) qbsmtupm(QBSMT_CREATE, timer, "TIMER", nullptr, 0, sizeof(PulsarObject), 0, 0);
  *handle = TMR1_Handle{timer->check, 0, timer};
  *reason = TMR1_REASON_NONE;
  return TMR1_STATUS_DONE;
}

int32_t CreateActivePulsar(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                           TMR1_Handle* handle, int32_t* reason) {
  int32_t status = CreatePulsar(quantity, unit, exit, argument, handle, reason);
  if (status != TMR1_STATUS_DONE) return status;
  // Quantity 0 keeps the interval just set, and a NEW pulsar expires at once, so the first exit
  // call does not wait for one interval.
  status = StartPulsar(*handle, 0, 0);
  if (status != TMR1_STATUS_DONE) {
    GetPulsarReason(*handle, reason);
    DestroyParser(*handle);
  }
  return status;
}

int32_t StartPulsar(TMR1_Handle handle, int32_t quantity, int32_t unit) {
  return WithPulsar(handle, [&](TimerService& service, PulsarObject* pulsar) -> int32_t {
    if (pulsar->state.load() == TMR1_PULSAR_RUNNING)
      return Refuse(pulsar, TMR1_STATUS_WRONG_STATE, TMR1_REASON_RUNNING);
    // Quantity 0 starts with the kept interval. Another quantity replaces it, with unit 0 meaning
    // the pulsar's own unit, and puts the state back to NEW so that ticks count from now instead
    // of from the old grid. Nothing but the reason changes when a check fails.
    if (quantity != 0) {
      const int32_t used = unit == 0 ? pulsar->timer.unit : unit;
      if (!KnownUnit(used)) return Refuse(pulsar, TMR1_STATUS_REFUSED, TMR1_REASON_START_UNIT);
      const Interval interval = IntervalOf(quantity, used);
      if (interval.status != TMR1_STATUS_DONE)
        return Refuse(pulsar, interval.status, interval.reason);
      SetInterval(pulsar, interval);
      pulsar->timer.unit = used;
      pulsar->state.store(TMR1_PULSAR_NEW);
    }
    const int64_t now = service.Now();
    if (pulsar->state.load() == TMR1_PULSAR_STOPPED) {
      // A restart keeps the phase: the next call is the first tick of the old grid after now.
      const int64_t old = pulsar->timer.expiry.load(std::memory_order_relaxed);
      // With an old tick at 100 s, an interval of 10 s and now at 127 s, the next call is at 130
      // s. An old tick still ahead is kept as it is.
      if (old <= now)
        pulsar->timer.expiry.store(NextInPhase(old, now, pulsar->Interval()),
                                   std::memory_order_relaxed);
    } else {
      pulsar->timer.expiry.store(now, std::memory_order_relaxed);
    }
    return Queue(service, pulsar);
  });
}

int32_t StopPulsar(TMR1_Handle handle, int32_t unit, int32_t* timeLeft) {
  RAS1_DECLARE("TMR1");
  return WithPulsar(handle, [&](TimerService& service, PulsarObject* pulsar) -> int32_t {
    // A pulsar that is not running is accepted too. The time left is measured to the expiry it
    // kept, so it can be negative.
    Halt(service, pulsar);
    const int32_t status = TimeLeftOfLive(service, &pulsar->timer, unit, timeLeft);
    if (status != TMR1_STATUS_DONE && status != TMR1_STATUS_OWN_UNIT)
      qbstrerr(&RAS1__EPB_, __LINE__, "Unable to calculate time till next alarm");
    return status;
  });
}

int32_t QueryPulsar(TMR1_Handle handle, int32_t unit, int32_t* timeLeft) {
  RAS1_DECLARE("TMR1");
  return WithPulsar(handle, [&](TimerService& service, PulsarObject* pulsar) -> int32_t {
    // A pulsar stays RUNNING while its exit routine is called, and expiry is then still the tick
    // being served, so the time left there is zero or less.
    if (pulsar->state.load() != TMR1_PULSAR_RUNNING)
      return Refuse(pulsar, TMR1_STATUS_WRONG_STATE, TMR1_REASON_NOT_RUNNING);
    const int32_t status = TimeLeftOfLive(service, &pulsar->timer, unit, timeLeft);
    if (status != TMR1_STATUS_DONE && status != TMR1_STATUS_OWN_UNIT)
      qbstrerr(&RAS1__EPB_, __LINE__, "Unable to calculate time left");
    return status;
  });
}

int32_t DestroyParser(TMR1_Handle handle) {
  return WithPulsar(handle, [&](TimerService& service, PulsarObject* pulsar) -> int32_t {
    return Destroy(service, pulsar);
  });
}

int32_t SynchronizePulsar(TMR1_Handle handle, TMR1_Handle other, int32_t mode) {
  return WithPulsar(handle, [&](TimerService& service, PulsarObject* pulsar) -> int32_t {
    PulsarObject* leader = FindPulsar(service, other);
    if (!leader) return Refuse(pulsar, TMR1_STATUS_BAD_HANDLE, TMR1_REASON_OTHER_HANDLE);
    if (leader->state.load() != TMR1_PULSAR_RUNNING)
      return Refuse(pulsar, TMR1_STATUS_WRONG_STATE, TMR1_REASON_RUNNING);
    // The pulsar leaves the queue before its expiry changes, because the queue is sorted by expiry
    // and is not sorted again.
    Halt(service, pulsar);
    // Mode 1 takes the leader's expiry itself. Other modes take the first point after now on a
    // grid of the pulsar's own interval through it: leader at 100 s, interval 30 s and now 50 s
    // give 70 s.
    const int64_t leaderExpiry = leader->timer.expiry.load(std::memory_order_relaxed);
    pulsar->timer.expiry.store(
        mode == 1 ? leaderExpiry : NextInPhase(leaderExpiry, service.Now(), pulsar->Interval()),
        std::memory_order_relaxed);
    return Queue(service, pulsar);
  });
}

int32_t GetPulsarReason(TMR1_Handle handle, int32_t* reason) {
  std::shared_ptr<TimerService> service = LocateService();
  if (!service) return TMR1_STATUS_BAD_HANDLE;
  PulsarObject* pulsar = FindPulsar(*service, handle);
  if (!pulsar) return TMR1_STATUS_BAD_HANDLE;
  *reason = pulsar->timer.reason.load();
  return TMR1_STATUS_DONE;
}

}  // namespace qbsmem

extern "C" int32_t qbstmcp(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                           TMR1_Handle* handle, int32_t* reason) {
  return qbsmem::CreatePulsar(quantity, unit, exit, argument, handle, reason);
}

extern "C" int32_t qbstmcap(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                            TMR1_Handle* handle, int32_t* reason) {
  return qbsmem::CreateActivePulsar(quantity, unit, exit, argument, handle, reason);
}

extern "C" int32_t qbstmcpa(int32_t quantity, int32_t unit, TMR1_Exit exit, void* argument,
                            uint32_t firstSecond, TMR1_Handle* handle, int32_t* reason) {
  RAS1_DECLARE("TMR1");
  using namespace qbsmem;
  *reason = TMR1_REASON_GENERAL;
  std::shared_ptr<TimerService> service = LocateOrInitiate();
  if (!service) {
    qbstrerr(&RAS1__EPB_, __LINE__, "Unable to locate TMR1 anchor");
    return TMR1_STATUS_FAILED;
  }
  const int64_t wallNow = service->Clock().WallNanoseconds();
  // Whole seconds are compared, so the current second is accepted although it has already begun;
  // the first call is then due at once.
  if (static_cast<int64_t>(firstSecond) < wallNow / kNanosecondsPerSecond) {
    *reason = TMR1_REASON_RESOLUTION;
    return TMR1_STATUS_REFUSED;
  }
  int32_t status = CreatePulsar(quantity, unit, exit, argument, handle, reason);
  if (status != TMR1_STATUS_DONE) return status;
  // Locked only now, because CreatePulsar takes the request lock itself when it has to release the
  // object, and the mutex is not recursive.
  auto requests = service->LockRequests();
  PulsarObject* pulsar = FindPulsar(*service, *handle);
  if (!pulsar) return TMR1_STATUS_BAD_HANDLE;
  // The wall-clock second becomes a monotonic deadline once, here.
  pulsar->timer.expiry.store(
      service->FromWall(static_cast<int64_t>(firstSecond) * kNanosecondsPerSecond),
      std::memory_order_relaxed);
  pulsar->aligned = 1;
  status = Queue(*service, pulsar);
  // Queue has left the pulsar STOPPED, so Destroy releases it at once; the reason has to be copied
  // out first.
  if (status != TMR1_STATUS_DONE) {
    *reason = pulsar->timer.reason.load();
    Destroy(*service, pulsar);
    *handle = TMR1_Handle{};
  }
  return status;
}
