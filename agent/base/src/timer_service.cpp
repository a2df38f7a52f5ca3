// The timer service: a ring of due times, fired in one pass per wake on its thread.
#include <cmath>
#include <limits>
#include <new>

#include "qfn/bss1.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/ffdc.h"
#include "qgn/framework.h"
#include "qgn/timer.h"

struct JQRA_timer_base::Element {
  double due;  // absolute seconds
  JQRA_Timerspec_* spec;
};

static_assert(sizeof(double) + sizeof(void*) == 16);

namespace {

constexpr double kIdleSeconds = 6000.0;
// The due time of a timer whose callback is running.
constexpr double kNotDue = std::numeric_limits<double>::infinity();

double WholeSecondClock() { return static_cast<double>(BSS1_GetTime(nullptr)); }

double Seconds(const JQRA_Delay& delay) {
  return delay.seconds + delay.microseconds * 0.000001;
}

void FreeElement(void* element) { Novem_TimerElementPool()->unalloc(element); }

}  // namespace

JQRA_timer_base::Ring::Ring() : LinkedList(FreeElement) {}

JQRA_timer_base::JQRA_timer_base() : clock_(WholeSecondClock) {
  thread_ = JQRA_NewPeriodicThread();
  thread_->start(Pass, this, 1);
}

JQRA_timer_base::JQRA_timer_base(Clock clock) : clock_(clock) {}

JQRA_timer_base::~JQRA_timer_base() {
  RAS1_DECLARE("QGN");
  // The thread may be inside a pass that takes the service lock: stop it first.
  if (thread_ != nullptr) {
    thread_->stop();
    delete thread_;
    thread_ = nullptr;
  }
  lock_.Lock();
  while (ring_.RemoveFirst() != nullptr) {
  }
  RAS1_TRACE(RAS1_DETAIL, "Destroying JQRA_timer_base object @%p", static_cast<void*>(this));
  lock_.Unlock();
}

// The live element of a timer record; the caller holds the service lock.
JQRA_timer_base::Element* JQRA_timer_base::find(JQRA_Timerspec_* spec) {
  LinkedListIter iter(&ring_);
  while (auto* element = static_cast<Element*>(iter.Next())) {
    if (element->spec == spec) return element;
  }
  return nullptr;
}

void JQRA_timer_base::wake() {
  if (thread_ != nullptr) thread_->wake();
}

uint32_t JQRA_timer_base::Add(JQRA_Timerspec_* spec, const JQRA_Delay* firstDelay) {
  RAS1_FUNCTION("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Using JQRA_timer_base object @%p", static_cast<void*>(this));
  uint32_t status = 0;
  {
    Vexo_LockMutex guard(&lock_);
    if (find(spec) != nullptr) RAS1_RETURN(JQRA_TIMER_QUEUED);
    auto* element = static_cast<Element*>(Novem_TimerElementPool()->alloc());
    element->spec = spec;
    element->due = clock_() + (firstDelay != nullptr ? Seconds(*firstDelay) : 0.0);
    if (element->due < 0) {
      status = JQRA_TIMER_BAD_DUE;
    } else if (spec->callback == nullptr) {
      status = JQRA_TIMER_NO_CALLBACK;
    } else if (Seconds(spec->interval) < 0) {
      status = JQRA_TIMER_BAD_INTERVAL;
    }
    if (status == 0) {
      if (ring_.AppendEntry(element) != 0) {
        FreeElement(element);
        status = VEXO_STATUS_NO_STORAGE;
      }
    } else {
      RAS1_TRACE(RAS1_DETAIL, "JQRA_timer_elmt @%p: absint=%u, spec @%p",
                 static_cast<void*>(element), static_cast<unsigned>(element->due),
                 static_cast<void*>(spec));
      RAS1_TRACE(RAS1_ERROR, "Element validation failed. Deleting element!\n");
      FreeElement(element);
    }
  }
  wake();
  RAS1_RETURN(status);
}

uint32_t JQRA_timer_base::Remove(JQRA_Timerspec_* spec) {
  RAS1_FUNCTION("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Using JQRA_timer_base object @%p", static_cast<void*>(this));
  Vexo_LockMutex guard(&lock_);
  Element* element = find(spec);
  if (element == nullptr) RAS1_RETURN(JQRA_TIMER_NOT_FOUND);
  RAS1_TRACE(RAS1_DETAIL, "Removing timer element @%p for spec @%p", static_cast<void*>(element),
             static_cast<void*>(spec));
  // While a pass is open the element is only marked; the pass releases it.
  ring_.RemoveEntry(element);
  RAS1_RETURN(0u);
}

uint32_t JQRA_timer_base::Retire(JQRA_Timerspec_* timer) {
  uint32_t status = Remove(timer);
  std::unique_lock<std::mutex> running(runningLock_);
  if (running_ == timer && pthread_equal(runner_, pthread_self())) return status;
  runningDone_.wait(running, [&] { return running_ != timer; });
  return status;
}

uint32_t JQRA_timer_base::Update(JQRA_Timerspec_* spec, const JQRA_Delay* delay) {
  RAS1_FUNCTION("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Using JQRA_timer_base object @%p", static_cast<void*>(this));
  double now = clock_();
  {
    Vexo_LockMutex guard(&lock_);
    Element* element = find(spec);
    if (element == nullptr) RAS1_RETURN(JQRA_TIMER_NOT_FOUND);
    element->due = now + (delay != nullptr ? Seconds(*delay) : 0.0);
  }
  wake();
  RAS1_RETURN(0u);
}

int JQRA_timer_base::Enable() {
  Vexo_LockMutex guard(&lock_);
  int32_t count = inhibit_.load();
  if (count > 0) --count;
  inhibit_ = count;
  return count;
}

int JQRA_timer_base::Inhibit() {
  Vexo_LockMutex guard(&lock_);
  return ++inhibit_;
}

double JQRA_timer_base::DueTime(JQRA_Timerspec_* spec) {
  Vexo_LockMutex guard(&lock_);
  Element* element = find(spec);
  return element != nullptr ? element->due : -1.0;
}

void JQRA_timer_base::Handler() {
  RAS1_DECLARE("QGN");
  if (inhibit_.load() != 0) return;
  double now = clock_();
  double next = now + kIdleSeconds;

  lock_.Lock();
  {
    LinkedListIter iter(&ring_);
    while (auto* element = static_cast<Element*>(iter.Next())) {
      if (element->due > now) {
        next = std::min(next, element->due);
        continue;
      }
      JQRA_Timerspec_* spec = element->spec;
      {
        std::lock_guard<std::mutex> running(runningLock_);
        running_ = spec;
        runner_ = pthread_self();
      }
      // Not due again until the callback has set its interval, unless an Update made
      // meanwhile (the callback's own, or another thread's that found new work due) asks
      // for an earlier time: that request is kept below instead of being overwritten.
      element->due = kNotDue;
      lock_.Unlock();
      uint32_t fault = 0;
      try {
        fault = PFM1_Run([spec] { spec->callback(spec); });
      } catch (...) {
        fault = 1;
      }
      if (fault != 0) {
        RAS1_TRACE(RAS1_ERROR, "Signal received in handler, calling timerspec error handler!\n");
        if (spec->error != nullptr) spec->error(spec);
      }
      {
        std::lock_guard<std::mutex> running(runningLock_);
        running_ = nullptr;
      }
      runningDone_.notify_all();
      lock_.Lock();
      if (!iter.Removed()) {
        element->due = std::min(element->due, now + Seconds(spec->interval));
        next = std::min(next, element->due);
      }
      now = clock_();
    }
    // Whole-second deadline, rounded up so that the thread never wakes before a due time.
    if (thread_ != nullptr) thread_->setExpireTime(static_cast<int32_t>(std::ceil(next)));
    lock_.Unlock();
  }  // closing the iterator releases the elements removed during the pass
}

void JQRA_timer_base::PrintSelf() {
  RAS1_DECLARE("QGN");
  if ((RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) == 0) return;
  Vexo_LockMutex guard(&lock_);
  RAS1_Printf(&RAS1__EPB_, __LINE__, "JQRA_timer_base @%p:\n{ enabled=%d, ring @%p, }\n",
              static_cast<void*>(this), inhibit_.load() == 0 ? 1 : 0,
              static_cast<void*>(&ring_));
  LinkedListIter iter(&ring_);
  while (auto* element = static_cast<Element*>(iter.Next())) {
    RAS1_Printf(&RAS1__EPB_, __LINE__,
                "JQRA_timer_elmt @%p:\n{ absint=%u, spec @%p, interval={%d, %d}, arg=<%p> }\n",
                static_cast<void*>(element), static_cast<unsigned>(element->due),
                static_cast<void*>(element->spec), element->spec->interval.seconds,
                element->spec->interval.microseconds, element->spec->argument);
  }
}

// ---- The default service ----------------------------------------------------------------------

namespace {

int32_t g_defaultGate = 0;
std::atomic<JQRA_timer_base*> g_default{nullptr};

void JQRA_timer_init_self(void*) {
  JQRA_timer_base* service = new (std::nothrow) JQRA_timer_base();
  if (service == nullptr) VEXO_THROW(VEXO_STATUS_NO_STORAGE);
  g_default = service;
}

JQRA_timer_base* DefaultService() {
  RAS1_DECLARE("QGN");
  if (JQRA_timer_base* service = g_default.load()) return service;
  uint32_t status = PFM1_Run([] {
    BSS1_InitializeOnce(&g_defaultGate, JQRA_timer_init_self, nullptr, __FILE__, __LINE__);
  });
  JQRA_timer_base* service = g_default.load();
  if (service == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "JQRA_timer_init_self returned error code %d\n",
               static_cast<int>(status != 0 ? status : 1));
    RAS1_TRACE(RAS1_ERROR, "Error: JQRA_timer_base object not valid!\n");
  }
  return service;
}

}  // namespace

uint32_t JQRA_add_timer(JQRA_Timerspec_* spec, const JQRA_Delay* firstDelay) {
  JQRA_timer_base* service = DefaultService();
  return service != nullptr ? service->Add(spec, firstDelay) : 1;
}

uint32_t JQRA_cancel_timer(JQRA_Timerspec_* spec) {
  JQRA_timer_base* service = DefaultService();
  return service != nullptr ? service->Remove(spec) : 1;
}

uint32_t JQRA_retire_timer(JQRA_Timerspec_* timer) {
  // No default service yet: nothing can be running the timer, and none is started for it.
  JQRA_timer_base* service = g_default.load();
  return service != nullptr ? service->Retire(timer) : JQRA_TIMER_NOT_FOUND;
}

uint32_t JQRA_update_timer(JQRA_Timerspec_* spec, const JQRA_Delay* delay) {
  JQRA_timer_base* service = DefaultService();
  return service != nullptr ? service->Update(spec, delay) : 1;
}

int JQRA_enable_timer() {
  JQRA_timer_base* service = DefaultService();
  return service != nullptr ? service->Enable() : 1;
}

int JQRA_inhibit_timer() {
  JQRA_timer_base* service = DefaultService();
  return service != nullptr ? service->Inhibit() : 1;
}

void JQRA_print_timer() {
  if (JQRA_timer_base* service = DefaultService()) service->PrintSelf();
}
