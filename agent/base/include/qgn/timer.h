// The timer service: a ring of caller-owned timer records, fired on one thread per service.
//
// A timer is identified by the address of its timer record, which the caller keeps alive while
// the timer exists. Callbacks run on the service's thread with the service lock
// released, so they may add, update or cancel timers, their own included.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qgn/containers.h"
#include "qgn/locks.h"
#include "qth/pthread.h"

inline constexpr uint32_t JQRA_TIMER_NOT_FOUND = 0x21010130;
inline constexpr uint32_t JQRA_TIMER_QUEUED = 0x21010131;
inline constexpr uint32_t JQRA_TIMER_BAD_DUE = 0x2101012C;
inline constexpr uint32_t JQRA_TIMER_NO_CALLBACK = 0x2101012E;
inline constexpr uint32_t JQRA_TIMER_BAD_INTERVAL = 0x2101012F;

// A delay or interval: seconds and microseconds.
struct JQRA_Delay {
  int32_t seconds;
  int32_t microseconds;
};

struct JQRA_Timerspec_ {
  JQRA_Delay interval;  // the timer's period
  const char* name;     // for the caller's use
  void (*callback)(JQRA_Timerspec_* spec);
  void (*error)(JQRA_Timerspec_* spec);  // may be null
  void* argument;
};

// The timer thread: calls its callback, then sleeps until the expire time it was given
// (or for ever) or until woken.
class JQRA_pthread_periodically {
 public:
  using Callback = void (*)(void* argument);
  virtual ~JQRA_pthread_periodically() = default;
  virtual int start(Callback callback, void* argument, int enable) = 0;
  virtual void stop() = 0;
  virtual int setEnable(int enable) = 0;  // returns the previous value
  virtual int isRunning() = 0;
  virtual void wake() = 0;
  virtual void setExpireTime(int32_t seconds) = 0;
};

// Creates the thread object: a handle forwarding to the implementation.
JQRA_pthread_periodically* JQRA_NewPeriodicThread();

class JQRA_timer_base {
 public:
  using Clock = double (*)();

  // A service with its thread started, inhibited.
  JQRA_timer_base();
  // A service without a thread, reading the given clock: passes run only through
  // Handler. For tests of the firing pass.
  explicit JQRA_timer_base(Clock clock);
  virtual ~JQRA_timer_base();
  JQRA_timer_base(const JQRA_timer_base&) = delete;
  JQRA_timer_base& operator=(const JQRA_timer_base&) = delete;

  uint32_t Add(JQRA_Timerspec_* spec, const JQRA_Delay* firstDelay);
  uint32_t Remove(JQRA_Timerspec_* spec);
  // Remove, then wait until a pass running the timer's callback on another thread has left
  // it: for an owner about to free the timer record or its argument. Called from the callback
  // itself it does not wait; the caller must hold no lock that the callback takes.
  uint32_t Retire(JQRA_Timerspec_* timer);
  uint32_t Update(JQRA_Timerspec_* spec, const JQRA_Delay* delay);
  int Enable();   // inhibit count after lowering it, never below 0
  int Inhibit();  // inhibit count after raising it
  void Handler();
  void PrintSelf();

  // The due time of a timer record, or a negative value when it has none.
  double DueTime(JQRA_Timerspec_* spec);
  int Pending() { return ring_.NumEntries(); }

 private:
  struct Element;
  class Ring : public LinkedList {
   public:
    Ring();
  };

  static void Pass(void* self) { static_cast<JQRA_timer_base*>(self)->Handler(); }
  Element* find(JQRA_Timerspec_* spec);
  void wake();

  std::atomic<int32_t> inhibit_{1};
  Ring ring_;
  // The timer whose callback the pass is running, and the thread running it; set under
  // lock_ before the callback, so that a Retire that removed the element sees it.
  std::mutex runningLock_;
  std::condition_variable runningDone_;
  JQRA_Timerspec_* running_ = nullptr;
  pthread_t runner_{};
  JQRA_pthread_periodically* thread_ = nullptr;
  Vexo_Lock lock_;
  Clock clock_;
};

// The process's default service, created on first use.
uint32_t JQRA_add_timer(JQRA_Timerspec_* spec, const JQRA_Delay* firstDelay);
uint32_t JQRA_cancel_timer(JQRA_Timerspec_* spec);
uint32_t JQRA_retire_timer(JQRA_Timerspec_* timer);
uint32_t JQRA_update_timer(JQRA_Timerspec_* spec, const JQRA_Delay* delay);
int JQRA_enable_timer();
int JQRA_inhibit_timer();
void JQRA_print_timer();
