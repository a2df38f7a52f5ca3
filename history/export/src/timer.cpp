// The timer manager thread and its timers.
#include "qys/timer.h"

#include <pthread.h>

#include <chrono>
#include <new>

#include "qfn/bss1.h"
#include "qfn/ras1.h"

// Null until initTimerMgr succeeds and again after termTimerMgr; the free functions below test it
// before use.
JQTimer* TheTimerManager = nullptr;

namespace {

int32_t g_gate = 0;
// Outcome of the one start attempt: 0 when the thread runs, 1 when there was no storage, else the
// error from start.
int g_status = 0;

void* ThreadMain(void* object) {
  static_cast<JQThread*>(object)->run();
  return nullptr;
}

void CreateManager(void*) {
  TheTimerManager = new (std::nothrow) JQTimer();
  if (TheTimerManager == nullptr) {
    g_status = 1;
    return;
  }
  // A timer manager whose thread cannot run fires nothing: the start-up fails.
  int error = TheTimerManager->start();
  if (error != 0) {
    RAS1_DECLARE("QYS");
    RAS1_TRACE(RAS1_ERROR, "Unable to start the timer thread, error code %d", error);
    delete TheTimerManager;
    TheTimerManager = nullptr;
    g_status = error;
  }
}

}  // namespace

// The thread is detached and cannot be joined, so the object must outlive run. Whoever needs to
// know that it ended has to be told, as JQTimer does through ended_.
int JQThread::startThread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  int error = pthread_create(&id, &attributes, ThreadMain, this);
  pthread_attr_destroy(&attributes);
  return error;
}

// Works out when a timer fires first. Without alignment or start hour that is now plus one
// interval, or now itself with QYS_TIMER_IMMEDIATE or no positive interval.
int32_t JQTimerElement::firstPop(time_t now, int32_t interval, int16_t startHour, uint32_t options) {
  RAS1_DECLARE("QYS");
  time_t pop = now;
  if (!(options & QYS_TIMER_ALIGN) && startHour < 0) {
    if (!(options & QYS_TIMER_IMMEDIATE) && interval > 0)
      while (pop <= now) pop += interval;
    return static_cast<int32_t>(pop);
  }
  struct tm local {};
  localtime_r(&now, &local);
  local.tm_sec = 0;
  int alignment = 0;
  switch (interval) {
    case 300: alignment = 5; break;
    case 600: alignment = 10; break;
    case 900: alignment = 15; break;
    case 1800: alignment = 30; break;
    case 3600: alignment = 60; break;
    default: break;
  }
  // An interval outside the table above has no boundary to align to, so the timer fires at once.
  if (alignment == 0 && startHour < 0) return static_cast<int32_t>(pop);
  // Moves to the next boundary, always past the current minute. With alignment 15, minute 7 gives
  // 22 / 15 * 15 = 15, minute 15 gives 30, and minute 52 gives 60, which mktime carries into the
  // next hour.
  if (alignment != 0) local.tm_min = (local.tm_min + alignment) / alignment * alignment;
  if (startHour >= 0) {
    // An hour that has already begun means tomorrow: start hour 6 at 06:00 waits until the next
    // day. The start hour also overrides the aligned minute.
    if (startHour <= local.tm_hour) local.tm_mday += 1;
    local.tm_min = 0;
    local.tm_hour = startHour;
  }
  // Lets mktime decide on daylight saving for the target time, which may lie beyond a clock
  // change.
  local.tm_isdst = -1;
  time_t target = mktime(&local);
  if (target == static_cast<time_t>(-1)) {
    RAS1_TRACE(RAS1_ERROR, "mktime failed");
    return static_cast<int32_t>(pop);
  }
  return static_cast<int32_t>(pop + (target - now));
}

JQTimer::~JQTimer() { stop(); }

// Empties the list, then waits until run has ended. It must not be called from a handler on the
// timer thread, which would wait for itself.
void JQTimer::stop() {
  {
    std::lock_guard<std::mutex> guard(listMutex_);
    timers_.clear();
  }
  if (!started_) return;
  wake(2);
  std::unique_lock<std::mutex> guard(endedMutex_);
  endedCondition_.wait(guard, [this] { return ended_; });
  started_ = false;
}

// Code 1 makes run choose its next timer again, code 2 ends it. wakePosted_ keeps a wake that
// arrives while the thread is busy.
void JQTimer::wake(uint32_t code) {
  {
    std::lock_guard<std::mutex> guard(wakeMutex_);
    wakeCode_ = code;
    wakePosted_ = true;
  }
  wakeCondition_.notify_all();
}

// The caller must hold listMutex_, and the pointer is good only while it does, since another
// thread may erase the element.
JQTimerElement* JQTimer::find(uint32_t handle) {
  for (JQTimerElement& t : timers_)
    if (t.handle == handle) return &t;
  return nullptr;
}

uint32_t JQTimer::add(JQTimerHandler handler, JQThread* thread, int32_t interval, int16_t startHour,
                      void* argument, uint32_t options, const char* name, uint32_t* handle_out) {
  uint32_t handle;
  {
    std::lock_guard<std::mutex> guard(listMutex_);
    JQTimerElement element;
    element.interval = interval;
    element.startHour = startHour;
    element.options = options;
    element.handler = handler;
    element.thread = thread;
    element.argument = argument;
    element.name = name ? name : "unknown";
    element.popTime = JQTimerElement::firstPop(std::time(nullptr), interval, startHour, options);
    // Zero stands for "no timer", so a counter that wraps to 0 is stepped on to 1.
    handle = element.handle = ++nextHandle_ == 0 ? ++nextHandle_ : nextHandle_;
    if (handle_out) *handle_out = handle;  // under the mutex the pop takes
    timers_.push_back(element);
  }
  // The new timer may be due before the one the thread is waiting for.
  wake(1);
  return handle;
}

int JQTimer::remove(uint32_t handle) {
  RAS1_DECLARE("QYS");
  {
    std::lock_guard<std::mutex> guard(listMutex_);
    auto it = timers_.begin();
    for (; it != timers_.end() && it->handle != handle; ++it) {
    }
    if (handle == 0 || it == timers_.end()) {
      RAS1_TRACE(RAS1_DETAIL, "Unable to find timer %u", handle);
      return 2;
    }
    timers_.erase(it);
  }
  wake(1);
  return 0;
}

int JQTimer::suspend(uint32_t handle) {
  RAS1_DECLARE("QYS");
  if (handle == 0) {
    RAS1_TRACE(RAS1_ERROR, "Input timer handle invalid.");
    return 3;
  }
  std::lock_guard<std::mutex> guard(listMutex_);
  JQTimerElement* t = find(handle);
  if (t == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to suspend timer for %u", handle);
    return 4;
  }
  // Bit 31 of state marks a suspended timer, bit 30 one whose handler is running. No wake is
  // needed: if the thread wakes at the old time, run sees bit 31 and passes over the timer.
  t->state |= 1u << 31;
  t->popTime = QYS_TIMER_NEVER;
  return 0;
}

int JQTimer::resume(uint32_t handle) {
  RAS1_DECLARE("QYS");
  if (handle == 0) {
    RAS1_TRACE(RAS1_ERROR, "Input timer handle invalid.");
    return 3;
  }
  {
    std::lock_guard<std::mutex> guard(listMutex_);
    JQTimerElement* t = find(handle);
    if (t == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Unable to restart timer %u", handle);
      return 4;
    }
    t->state &= ~(1u << 31);
    // Counts afresh from now; time that had run before the suspension is not credited.
    t->popTime = JQTimerElement::firstPop(std::time(nullptr), t->interval, t->startHour, t->options);
  }
  wake(1);
  return 0;
}

// Each pass picks the earliest timer, sleeps until it is due or a wake arrives, fires it and sets
// its next time. The list is unlocked while sleeping and while a handler runs, so the timer is
// looked up by handle again after both.
void JQTimer::run() {
  RAS1_DECLARE("QYS");
  for (;;) {
    time_t now = std::time(nullptr);
    // With no active timer the thread sleeps up to 100 days, or until a wake.
    time_t until = now + 8640000;
    uint32_t chosen = 0;
    {
      std::lock_guard<std::mutex> guard(listMutex_);
      for (JQTimerElement& t : timers_) {
        if (t.state & (1u << 31)) continue;
        if (chosen == 0 || t.popTime <= until) {
          until = t.popTime;
          chosen = t.handle;
        }
      }
    }
    uint32_t code = 0;
    {
      std::unique_lock<std::mutex> guard(wakeMutex_);
      // The predicate is checked before sleeping, so a wake posted after the choice above is not
      // lost.
      wakeCondition_.wait_until(guard, std::chrono::system_clock::from_time_t(until), [this] { return wakePosted_; });
      if (wakePosted_) {
        code = wakeCode_;
        wakePosted_ = false;
        wakeCode_ = 0;
      }
    }
    if (code == 2) break;
    // After any wake the choice is made again, even if the timer is due; the next pass picks it
    // up.
    if (code != 0 || chosen == 0 || std::time(nullptr) < until) continue;
    JQTimerElement fired;
    {
      std::lock_guard<std::mutex> guard(listMutex_);
      JQTimerElement* t = find(chosen);
      if (t == nullptr) {
        RAS1_TRACE(RAS1_DETAIL, "Current Timer element = %u no longer on timer chain", chosen);
        continue;
      }
      if (t->state & (1u << 31)) continue;
      if (t->state & (1u << 30)) {
        RAS1_TRACE(RAS1_DETAIL, "Timer Handler \"%s\" Active", t->name.c_str());
        continue;
      }
      t->state |= 1u << 30;
      // A copy, so that a handler may delete its own timer while name and argument remain usable
      // here.
      fired = *t;
    }
    RAS1_TRACE(RAS1_DETAIL, "Calling Timer Handler for ID \"%s\"", fired.name.c_str());
    // Handlers run without the list mutex: they may add, suspend or delete timers.
    if (fired.thread != nullptr) fired.thread->startThread();
    else if (fired.handler != nullptr) fired.handler(fired.argument);
    std::lock_guard<std::mutex> guard(listMutex_);
    JQTimerElement* t = find(chosen);
    if (t == nullptr) {
      RAS1_TRACE(RAS1_DETAIL, "Current Timer element = %u no longer on timer chain", chosen);
      continue;
    }
    t->state &= ~(1u << 30);
    // A timer that does not repeat is gone after one firing, and its handle is no longer found.
    if (!(t->options & QYS_TIMER_REPEAT)) {
      timers_.remove_if([chosen](const JQTimerElement& e) { return e.handle == chosen; });
    } else if (!(t->state & (1u << 31))) {
      // Missed periods are skipped, not replayed.
      time_t later = std::time(nullptr);
      // With popTime 100, interval 60 and a handler done at 250, the steps are 160, 220 and 280,
      // so the original rhythm is kept. A repeating timer without a positive interval is due again
      // at once. One suspended by its handler does not get here and keeps QYS_TIMER_NEVER.
      if (t->interval > 0)
        while (t->popTime <= later) t->popTime += t->interval;
      else
        t->popTime = static_cast<int32_t>(later);
    }
  }
  // Notified under the mutex: the waiter may delete this object as soon as it wakes.
  std::lock_guard<std::mutex> guard(endedMutex_);
  ended_ = true;
  endedCondition_.notify_all();
}

JQTimerThread::JQTimerThread(int32_t interval, int16_t startHour, const char* argument, uint32_t options,
                             const char* name)
    : interval_(interval), startHour_(startHour), argument_(argument ? argument : ""), name_(name ? name : ""),
      options_(options) {}

// The timer holds pointers to this object and to its argument_, so the object must stay alive
// until the timer is deleted.
int JQTimerThread::startTimer() {
  initTimerMgr();
  return addTimer(this, interval_, startHour_, argument_.data(), options_, name_.c_str(), &handle_);
}

// Only the first call starts the manager; later calls return the stored outcome of that attempt.
int initTimerMgr() {
  BSS1_InitializeOnce(&g_gate, CreateManager, nullptr, __FILE__, __LINE__);
  return g_status;
}

int termTimerMgr() {
  // The destructor waits for the timer thread, and so for a handler still running on it.
  delete TheTimerManager;
  TheTimerManager = nullptr;
  return 0;
}

int addTimer(JQTimerHandler handler, int32_t interval, int16_t startHour, void* argument, uint32_t options,
             const char* name, uint32_t* handle) {
  // Zeroed first, because the return value is 0 even without a manager; a handle of 0 tells the
  // caller that no timer was added.
  if (handle) *handle = 0;
  if (TheTimerManager == nullptr) return 0;
  TheTimerManager->add(handler, nullptr, interval, startHour, argument, options, name, handle);
  return 0;
}

int addTimer(JQThread* thread, int32_t interval, int16_t startHour, void* argument, uint32_t options,
             const char* name, uint32_t* handle) {
  if (handle) *handle = 0;
  if (TheTimerManager == nullptr) return 0;
  TheTimerManager->add(nullptr, thread, interval, startHour, argument, options, name, handle);
  return 0;
}

// Without a manager these give the same codes as for an unknown handle: 2 for delete, 4 for
// suspend and resume.
int deleteTimer(uint32_t handle) { return TheTimerManager ? TheTimerManager->remove(handle) : 2; }
int suspendTimer(uint32_t handle) { return TheTimerManager ? TheTimerManager->suspend(handle) : 4; }
int resumeTimer(uint32_t handle) { return TheTimerManager ? TheTimerManager->resume(handle) : 4; }
