// The service behind the anchor "TMR1": the timer area, the expiry-ordered queue, the
// clock-monitor thread and the set of live objects that every handle is checked against.
//
// Locks: request_ guards the queue, the queue links and expiries, and the pulsars' run
// state; the clock-monitor thread holds it whenever it is not waiting, exit routines
// included. live_ guards the live set and the check numbers; it is taken inside request_,
// never the other way round. Objects are given back only under request_ (or on the
// clock-monitor thread), and leave the live set under live_ before that, so a call that
// holds either lock and found its object live may read it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "qbsmem/gmm1.h"
#include "qbsmem/timer_clock.h"
#include "qbsmem/tmr1.h"
#include "timer_object.h"

namespace qbsmem {

class TimerService {
 public:
  TimerService(TimerClock& clock, GMM1_Handle area, const TMR1_Vector* vector);
  ~TimerService();  // destroys the timer area with every object left in it
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Starts the clock-monitor thread: 0, or the error number.
  int Start();
  // Ends the clock-monitor thread without driving what is queued, returns every paused
  // thread and drops the queue. Later schedules are refused.
  void Shutdown();

  TimerClock& Clock() { return clock_; }
  int64_t Now() { return clock_.MonotonicNanoseconds(); }
  // The wall-clock time of a monotonic time, at the clock's present offset.
  int64_t ToWall(int64_t monotonic);
  int64_t FromWall(int64_t wall);
  bool OnMonitorThread() const;

  // A new object of size bytes with the next check number (CreateTimerControl). Null with
  // status and reason set when refused.
  TimerObject* MakeObject(size_t size, int32_t quantity, int32_t unit, TMR1_Exit exit,
                          void* argument, int32_t* status, int32_t* reason);
  // Gives the object back to the area (request lock held, or on the clock-monitor thread).
  void Release(TimerObject* timer);
  // Takes the object out of the live set: its handle answers 2 from now on.
  void Retire(TimerObject* timer);

  // The object of a live handle, null when stale. The live lock must be held.
  TimerObject* Find(TMR1_Handle handle);
  std::unique_lock<std::mutex> LockLive() { return std::unique_lock<std::mutex>(live_); }
  // The request lock, or an empty one on the clock-monitor thread, which holds it already.
  std::unique_lock<std::mutex> LockRequests();

  // Inserts the timer after every timer of the same expiry. With lock, the request lock is
  // taken here (unless on the clock-monitor thread) and a new first timer wakes the thread.
  int32_t Schedule(TimerObject* timer, bool lock);
  // Schedule for a caller that holds the request lock (or is the clock-monitor thread):
  // with post, a new first timer wakes the thread.
  int32_t Enqueue(TimerObject* timer, bool post);
  // Request lock held.
  void Unlink(TimerObject* timer);

  // Counters for tests and traces.
  uint32_t NewTimerWakeups() const;

 private:
  void Run();
  void Drive();
  bool FirstDue();
  void Insert(TimerObject* timer);
  void Reschedule(PulsarObject* pulsar, int64_t now);
  void TraceTime(int line, const char* format, int64_t monotonic);

  TimerClock& clock_;
  GMM1_Handle area_;
  const TMR1_Vector* vector_;

  std::mutex request_;
  std::condition_variable wake_;
  TimerObject queue_;  // the sentinel of the circular queue
  bool newTimer_ = false;
  bool shutdown_ = false;
  bool stopping_ = false;
  uint32_t newTimerWakeups_ = 0;

  std::mutex live_;
  std::unordered_set<const void*> liveObjects_;
  uint16_t counter_ = 0;

  std::thread monitor_;
  std::atomic<std::thread::id> monitorId_{};
};

// The service of the anchor "TMR1", null when there is none.
std::shared_ptr<TimerService> LocateService();
// The service, made on the system clock when the anchor does not exist yet.
std::shared_ptr<TimerService> LocateOrInitiate();

}  // namespace qbsmem
