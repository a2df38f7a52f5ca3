// Thread manager. Locks are taken in the order anchor lock, class lock, a
// thread's signal mutex; work routines run without any lock.
#include "qbscore/thm1.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "qbs_trace.h"
#include "qbscore/errors.h"
#include "qth/pthread.h"
#include "qfn/pfm1.h"

using qbs::kTraceError;
using qbs::kTraceFlow;

void THM1_signal_t::post(int32_t value) {
  std::lock_guard guard(mutex_);
  value_ = value;
  posted_ = true;
  cond_.notify_one();
}

int32_t THM1_signal_t::wait() {
  std::unique_lock guard(mutex_);
  cond_.wait(guard, [this] { return posted_; });
  int32_t value = value_;
  value_ = 0;
  posted_ = false;
  return value;
}

namespace {

constexpr std::size_t kNameMax = 32;
enum State : int32_t { kIdle = 1, kSignalled = 2, kEnding = 3 };

struct ThmClass;

}  // namespace

struct THM1_thread_t {
  int32_t state = kIdle;  // changed under the signal's mutex
  THM1_signal_t signal;
  ThmClass* cls = nullptr;
  qth::pthread_t thread = 0;
  ThmClass* first_class = nullptr;  // the class that started the thread
};

namespace {

struct WorkElement {
  void* argument;
  THM1_reply_t* reply;
  THM1_thread_t* target;
};

struct ThmClass {
  char name[kNameMax + 1] = {};
  std::mutex lock;
  uint32_t current = 0, idle = 0, initial = 0, maximum = 0, high = 0;
  THM1_signal_t startup;
  THM1_routine_t routine = nullptr;
  std::list<WorkElement> queue;  // newest first
  std::list<THM1_thread_t*> threads;
};

struct Anchor {
  std::mutex lock;
  uint32_t classes = 0;
  uint32_t idle_count = 0, idle_high = 0;
  std::list<ThmClass*> class_list;  // newest first
  std::list<THM1_thread_t*> idle_list;
};

std::atomic<Anchor*> g_anchor{nullptr};
bool g_terminated = false;
std::mutex g_create_lock;
thread_local THM1_thread_t* t_self = nullptr;

void trace_table(const Anchor& anchor, const ThmClass& cls) {
  if (!QBS_TRACE_ON(kTraceFlow)) return;
  QBS_TRACE(kTraceFlow, "                      Class name Current  Idle  Initial  High   Max");
  QBS_TRACE(kTraceFlow, "%32.32s   %5d %5d   %5d %5d", "Idle Thread List", static_cast<int>(anchor.idle_count),
            static_cast<int>(anchor.idle_count), 0, static_cast<int>(anchor.idle_high));
  char maximum[16];
  if (cls.maximum == THM1_NOMAX)
    std::strcpy(maximum, "NOMAX");
  else
    std::snprintf(maximum, sizeof maximum, "%5d", static_cast<int>(cls.maximum));
  QBS_TRACE(kTraceFlow, "%32.32s   %5d %5d   %5d %5d  %s", cls.name, static_cast<int>(cls.current),
            static_cast<int>(cls.idle), static_cast<int>(cls.initial), static_cast<int>(cls.high), maximum);
}

ThmClass* find_class(Anchor& anchor, const char* name) {
  for (ThmClass* cls : anchor.class_list)
    if (std::strcmp(cls->name, name) == 0) return cls;
  return nullptr;
}

// Signals an idle thread of the class; the class lock is held.
bool signal_idle(ThmClass& cls, THM1_thread_t* thread) {
  bool posted = thread->signal.post_if(kSignalled, [thread] {
    if (thread->state != kIdle) return false;
    thread->state = kSignalled;
    return true;
  });
  if (posted) {
    --cls.idle;
    QBS_TRACE(kTraceFlow, "Thread %p signalled", static_cast<void*>(thread));
  } else {
    QBS_TRACE(kTraceFlow, "Thread %p: status = %d, flag= %d", static_cast<void*>(thread), thread->state,
              thread->signal.pending() ? 1 : 0);
  }
  return posted;
}

// Takes the next element for the thread: one targeted at it first (in a
// class that never grows), else the first without a target.
bool take_work(ThmClass& cls, THM1_thread_t* self, WorkElement* out) {
  if (cls.initial == cls.maximum) {
    for (auto it = cls.queue.begin(); it != cls.queue.end(); ++it) {
      if (it->target == self) {
        *out = *it;
        cls.queue.erase(it);
        return true;
      }
    }
  }
  for (auto it = cls.queue.begin(); it != cls.queue.end(); ++it) {
    if (!it->target) {
      *out = *it;
      cls.queue.erase(it);
      return true;
    }
  }
  return false;
}

void set_state(THM1_thread_t* self, int32_t state) {
  std::lock_guard guard(self->signal.mutex());
  self->state = state;
}

void worker(THM1_thread_t* self) {
  Anchor* anchor = g_anchor.load();  // outlives every worker
  ThmClass* first_class = self->first_class;
  t_self = self;
  qbsercm();
  first_class->startup.post(0);
  int32_t state = kIdle;
  qbser_diag_t diag{};
  qbser_area_t area{self, static_cast<uint32_t>(sizeof *self)};
  while (state != kEnding) {
    qbserfdi("qbsthm1", 0, &diag, &area, nullptr, nullptr, 1, 0, nullptr);
    diag.used = 1;
    state = self->signal.wait();
    set_state(self, state);
    THM1_reply_t* pending = nullptr;
    std::string class_name;
    uint32_t fault = 0;
    try {
      fault = PFM1_Run([&] {
        while (state != kEnding) {
          WorkElement element{};
          THM1_routine_t routine = nullptr;
          bool found = false;
          {
            std::lock_guard anchor_guard(anchor->lock);
            ThmClass* cls = self->cls;
            if (!cls) {
              set_state(self, kIdle);
            } else {
              std::lock_guard class_guard(cls->lock);
              // Looking for work and going idle happen under one hold of the
              // class lock, so a dispatch never finds the thread busy and then
              // leaves its work to a thread that has just gone idle.
              found = take_work(*cls, self, &element);
              class_name = cls->name;
              if (found) {
                routine = cls->routine;
              } else if (cls->current > cls->initial) {
                cls->threads.remove(self);
                --cls->current;
                self->cls = nullptr;
                anchor->idle_list.push_front(self);
                ++anchor->idle_count;
                if (anchor->idle_count > anchor->idle_high) anchor->idle_high = anchor->idle_count;
                QBS_TRACE(kTraceFlow, "Thread %p in class %s moved to IdleThread list", static_cast<void*>(self),
                          cls->name);
              } else {
                ++cls->idle;
                QBS_TRACE(kTraceFlow, "Thread %p in class %s marked as idle", static_cast<void*>(self), cls->name);
              }
              if (!found) {
                set_state(self, kIdle);
                trace_table(*anchor, *cls);
              }
            }
          }
          if (found) {
            pending = element.reply;
            int32_t result = routine ? routine(element.argument) : 0;
            if (pending) pending->signal.post(result);
            pending = nullptr;
            continue;
          }
          QBS_TRACE(kTraceFlow, "Thread %p waiting for work", static_cast<void*>(self));
          state = self->signal.wait();
          set_state(self, state);
          QBS_TRACE(kTraceFlow, "Thread %p detected signal", static_cast<void*>(self));
        }
      });
    } catch (...) {
      fault = PFM1_STATUS_ZERO;
    }
    if (fault != 0) {
      // Recovered: the worker reports the failure and goes back to looking for
      // work, so that its class counts it as idle again.
      QBS_TRACE(kTraceError, "Error captured for class %s, recovering", class_name.c_str());
      if (pending) pending->signal.post(8);
      self->signal.post_if(kSignalled, [] { return true; });  // unless an end is pending
    }
  }
  QBS_TRACE(kTraceFlow, "Thread %p is ending", static_cast<void*>(self));
  qbserdm();
}

void* start_worker(void* argument) {
  worker(static_cast<THM1_thread_t*>(argument));
  return nullptr;
}

// Adds a thread to the class, from the idle list when one is parked there.
// The anchor lock is held (and, from dispatch, the class lock).
uint32_t allocate_thread(Anchor& anchor, ThmClass& cls) {
  THM1_thread_t* thread = nullptr;
  if (!anchor.idle_list.empty()) {
    thread = anchor.idle_list.front();
    anchor.idle_list.pop_front();
    --anchor.idle_count;
    thread->cls = &cls;
    cls.threads.push_front(thread);
    ++cls.current;
    ++cls.idle;
    QBS_TRACE(kTraceFlow, "Thread %p moved to class %s idle list", static_cast<void*>(thread), cls.name);
  } else {
    thread = new (std::nothrow) THM1_thread_t;
    if (!thread) {
      QBS_TRACE(kTraceError, "Unable to obtains storage for thread data.  Class %s", cls.name);
      return 7;
    }
    thread->cls = &cls;
    thread->first_class = &cls;
    if (qth::pthread_create(&thread->thread, nullptr, start_worker, thread) != 0) {
      QBS_TRACE(kTraceError, "Unable to create new thread, errno = %d", errno);
      delete thread;
      return 8;
    }
    cls.startup.wait();
    cls.threads.push_front(thread);
    ++cls.current;
    ++cls.idle;
    QBS_TRACE(kTraceFlow, "New Thread created for class %s", cls.name);
  }
  if (cls.current > cls.high) cls.high = cls.current;
  signal_idle(cls, thread);
  trace_table(anchor, cls);
  return 0;
}

// Unlinks a class's threads to the idle list and fails its queued elements.
// The anchor lock is held.
void destroy_class(Anchor& anchor, ThmClass* cls) {
  {
    std::lock_guard guard(cls->lock);
    QBS_TRACE(kTraceFlow, "Obtaining lock for class %p", static_cast<void*>(cls));
    for (THM1_thread_t* thread : cls->threads) {
      thread->cls = nullptr;
      anchor.idle_list.push_front(thread);
      ++anchor.idle_count;
      if (anchor.idle_count > anchor.idle_high) anchor.idle_high = anchor.idle_count;
    }
    cls->threads.clear();
    for (WorkElement& element : cls->queue)
      if (element.reply) element.reply->signal.post(6);
    cls->queue.clear();
    QBS_TRACE(kTraceFlow, "Lock for class %p released", static_cast<void*>(cls));
  }
  delete cls;
}

Anchor* anchor_or_create() {
  std::lock_guard guard(g_create_lock);
  if (!g_anchor && !g_terminated) {
    g_anchor = new (std::nothrow) Anchor;
    if (!g_anchor) QBS_TRACE(kTraceError, "Unable to obtain storage for anchor");
  }
  return g_anchor;
}

}  // namespace

uint32_t THM1_Initialize() { return anchor_or_create() ? 0 : 8; }

uint32_t THM1_DefineClass(const char* name, uint32_t initial, uint32_t maximum, THM1_routine_t routine) {
  Anchor* anchor = anchor_or_create();
  if (maximum < initial) {
    QBS_TRACE(kTraceError, "maxThreads (%d) cannot be less than initial (%d)", static_cast<int>(maximum),
              static_cast<int>(initial));
    return 8;
  }
  if (!anchor) return 8;
  if (!name || std::strlen(name) > kNameMax) {
    QBS_TRACE(kTraceError, "Class name %s is exceeds maximum length of %d", name ? name : "", static_cast<int>(kNameMax));
    return 1;
  }
  std::lock_guard guard(anchor->lock);
  if (find_class(*anchor, name)) {
    QBS_TRACE(kTraceError, "Class %s is already defined", name);
    return 4;
  }
  auto* cls = new (std::nothrow) ThmClass;
  if (!cls) {
    QBS_TRACE(kTraceError, "Unable to obtains storage for class %s", name);
    return 7;
  }
  std::strcpy(cls->name, name);
  cls->initial = initial;
  cls->maximum = maximum;
  cls->routine = routine;
  for (uint32_t i = 0; i < initial; ++i) {
    if (uint32_t rc = allocate_thread(*anchor, *cls)) {
      destroy_class(*anchor, cls);
      return rc;
    }
  }
  anchor->class_list.push_front(cls);
  ++anchor->classes;
  return 0;
}

uint32_t THM1_Dispatch(const char* name, void* argument, THM1_reply_t* reply, THM1_thread_t* target) {
  Anchor* anchor = g_anchor;
  if (!anchor || !name) return anchor ? 5 : 6;
  std::lock_guard guard(anchor->lock);
  ThmClass* cls = find_class(*anchor, name);
  if (!cls) {
    QBS_TRACE(kTraceError, "Unable to locate thread class %s", name);
    return 5;
  }
  std::lock_guard class_guard(cls->lock);
  if (!target) {
    cls->queue.push_front(WorkElement{argument, reply, nullptr});
    bool signalled = false;
    if (cls->current == cls->initial && cls->idle > 0) {
      for (THM1_thread_t* thread : cls->threads) {
        if (signal_idle(*cls, thread)) {
          QBS_TRACE(kTraceFlow, "Signalled class %s idle thread %p", cls->name, static_cast<void*>(thread));
          signalled = true;
          break;
        }
      }
      if (!signalled)
        QBS_TRACE(kTraceFlow, "Unable to signal idle thread in class %s, idle count = %d", cls->name,
                  static_cast<int>(cls->idle));
    } else {
      QBS_TRACE(kTraceFlow, "No threads in class %s should be idle, current = %d, idle = %d", cls->name,
                static_cast<int>(cls->current), static_cast<int>(cls->idle));
    }
    if (!signalled && cls->current < cls->maximum) allocate_thread(*anchor, *cls);
    return 0;
  }
  if (cls->initial != cls->maximum) {
    QBS_TRACE(kTraceError, "Thread affinity is only supported in non-expanding classes");
    return 1;
  }
  bool member = false;
  for (THM1_thread_t* thread : cls->threads) member = member || thread == target;
  if (!member) {
    QBS_TRACE(kTraceError, "Unable to locate thread %p in class %s", static_cast<void*>(target), cls->name);
    return 1;
  }
  cls->queue.push_front(WorkElement{argument, reply, target});
  target->signal.post(kSignalled);
  return 0;
}

THM1_thread_t* THM1_QueryThread() { return t_self; }

uint32_t THM1_QueryInfo(uint32_t* count, THM1_info_t** entries) {
  Anchor* anchor = g_anchor;
  if (!anchor) {
    QBS_TRACE(kTraceError, "Thread Manager is not initialized");
    return 6;
  }
  if (!count || !entries) return 1;
  std::lock_guard guard(anchor->lock);
  uint32_t n = anchor->classes + 1;
  auto* out = static_cast<THM1_info_t*>(std::calloc(n, sizeof(THM1_info_t)));
  if (!out) {
    QBS_TRACE(kTraceError, "Unable to allocate memory for %d class entries", static_cast<int>(n));
    return 7;
  }
  std::strcpy(out[0].name, "Idle Thread List");
  out[0].current = out[0].idle = anchor->idle_count;
  out[0].high = anchor->idle_high;
  out[0].maximum = THM1_NOMAX;
  uint32_t i = 1;
  for (ThmClass* cls : anchor->class_list) {
    std::lock_guard class_guard(cls->lock);
    std::memcpy(out[i].name, cls->name, sizeof cls->name);
    out[i].current = cls->current;
    out[i].idle = cls->idle;
    out[i].initial = cls->initial;
    out[i].high = cls->high;
    out[i].maximum = cls->maximum;
    ++i;
  }
  *count = n;
  *entries = out;
  return 0;
}

uint32_t THM1_RemoveClass(const char* name) {
  Anchor* anchor = g_anchor;
  if (!anchor) return 6;
  std::lock_guard guard(anchor->lock);
  ThmClass* cls = name ? find_class(*anchor, name) : nullptr;
  if (!cls) {
    QBS_TRACE(kTraceError, "Unable to locate thread class %s", name ? name : "");
    return 5;
  }
  anchor->class_list.remove(cls);
  --anchor->classes;
  destroy_class(*anchor, cls);
  return 0;
}

uint32_t THM1_Terminate() {
  Anchor* anchor = g_anchor;
  if (!anchor) {
    QBS_TRACE(kTraceError, "Thread Manager is not active");
    return 6;
  }
  std::list<THM1_thread_t*> threads;
  {
    std::lock_guard guard(anchor->lock);
    while (!anchor->class_list.empty()) {
      ThmClass* cls = anchor->class_list.front();
      anchor->class_list.pop_front();
      --anchor->classes;
      destroy_class(*anchor, cls);
    }
    threads.swap(anchor->idle_list);
    anchor->idle_count = 0;
  }
  // Joined without the anchor lock: an ending worker may still need it.
  for (THM1_thread_t* thread : threads) {
    thread->signal.post(kEnding);
    qth::pthread_join(thread->thread, nullptr);
    qth::pthread_detach(&thread->thread);
    delete thread;
  }
  {
    std::lock_guard guard(g_create_lock);
    g_terminated = true;
    g_anchor = nullptr;
  }
  delete anchor;
  return 0;
}
