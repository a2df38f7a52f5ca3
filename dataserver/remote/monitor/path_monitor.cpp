// The monitor task: every registration wakes at its own time; a one-path registration
// pings its path and backs off after any nonzero status, an all-paths registration pings
// each distinct path of the process and reports the first failure of the cycle. A path is
// pinged only while the request base's busy hold keeps it, taken while the store still
// lists it. Pings run on threads of their own, at most one per path at a time, each under
// the requester's call limit; the task never waits for one.
#include "path_monitor.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "path_hold.h"
#include "qfn/ras1.h"
#include "qlbcore/cursor.h"
#include "qlbcore/notify.h"

namespace qlbreq::monitor {
namespace {

RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

constexpr int32_t kPingAnswered = 1001;
constexpr int32_t kGone = 2;
constexpr size_t kNameRoom = SQL1_MONITOR_NAME_SIZE - 1;
// The working list of an all-paths cycle holds at most this many paths.
constexpr size_t kMaxWorkingPaths = 4096;
// Pings in flight at once, for every registration together.
constexpr size_t kMaxPingsInFlight = 64;

void* Task(void* argument) {
  static_cast<PathMonitor*>(argument)->Run();
  return nullptr;
}

// The path's name, read while the hold keeps the path.
std::string NameOf(const SQL1_Path* path) {
  return std::string(path->socketText, strnlen(path->socketText, kNameRoom));
}

// The failed path's name into the buffer the record's parameter names (when one is given).
void CopyName(const MonitorEntry& entry, const std::string& name) {
  char* buffer = nullptr;
  std::memcpy(&buffer, entry.notification + SQL1_NOTIFY_PARAMETER, sizeof buffer);
  if (buffer == nullptr) return;
  const size_t n = name.size() < kNameRoom ? name.size() : kNameRoom;
  std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
}

}  // namespace

void Deliver(const MonitorEntry& entry, int32_t status) {
  int32_t kind = 0;
  void* target = nullptr;
  uintptr_t parameter = 0;
  std::memcpy(&kind, entry.notification + SQL1_NOTIFY_KIND, sizeof kind);
  std::memcpy(&target, entry.notification + SQL1_NOTIFY_TARGET, sizeof target);
  std::memcpy(&parameter, entry.notification + SQL1_NOTIFY_PARAMETER, sizeof parameter);
  if (target == nullptr) return;
  if (kind == SQL1_NOTIFY_EXIT) {
    reinterpret_cast<SQL1_ExitRoutine>(target)(status, parameter);
  } else if (kind == SQL1_NOTIFY_EVENT) {
    auto* event = static_cast<SQL1_Event*>(target);
    std::lock_guard<std::mutex> guard(event->mutex);
    event->status = status;
    event->posted = 1;
    event->condition.notify_all();
  }
}

PathMonitor::PathMonitor(SQL1_GlobalStore* store, MonitorClock* clock)
    : store_(store), clock_(clock), pings_(kMaxPingsInFlight) {}

PathMonitor::~PathMonitor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
  }
  if (started_) pthread_join(thread_, nullptr);
  // A ping in flight ends under the call limit; a terminated entry is freed by its last.
  pings_.JoinAll();
  for (MonitorEntry** list : {&onePath_, &allPaths_}) {
    while (MonitorEntry* entry = *list) {
      *list = entry->next;
      GMM1_FreeStorage(store_->heap, entry);
    }
  }
}

bool PathMonitor::Start() {
  void** context = _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr;
  const auto* given = context != nullptr
                          ? static_cast<const pthread_attr_t*>(context[SQL1_SLOT_THREAD_ATTRIBUTES])
                          : nullptr;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  size_t stack = 0;
  int created = 0;
  if (given != nullptr && pthread_attr_getstacksize(given, &stack) == 0 && stack > 0)
    created = pthread_attr_setstacksize(&attributes, stack);
  if (created == 0) created = pthread_create(&thread_, &attributes, Task, this);
  pthread_attr_destroy(&attributes);
  started_ = created == 0;
  if (qfn::RAS1_Level(&trace) & (started_ ? RAS1_DETAIL : RAS1_ERROR)) {
    if (started_)
      RAS1_Printf(&trace, __LINE__, "Monitor Thread Created");
    else
      RAS1_Printf(&trace, __LINE__, "Monitor Thread create failed - %d", created);
  }
  return started_;
}

void PathMonitor::Register(MonitorEntry* entry, bool onePath) {
  std::lock_guard<std::mutex> lock(mutex_);
  MonitorEntry*& head = onePath ? onePath_ : allPaths_;
  entry->monitor = this;
  entry->previous = nullptr;
  entry->next = head;
  if (head != nullptr) head->previous = entry;
  head = entry;
  ++(onePath ? onePathCount_ : allPathsCount_);
  entry->wakeSeconds = clock_->Now() + entry->interval;
  if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
    RAS1_Printf(&trace, __LINE__, "Monitor Timer - %d secs.", static_cast<int>(entry->wakeSeconds));
  wake_.notify_all();
}

bool PathMonitor::Terminate(const void* wanted) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (MonitorEntry* list : {onePath_, allPaths_}) {
    for (MonitorEntry* entry = list; entry != nullptr; entry = entry->next) {
      if (entry != wanted) continue;
      entry->terminate = true;
      wake_.notify_all();
      return true;
    }
  }
  return false;
}

void PathMonitor::Unlink(MonitorEntry* entry) {
  const bool onePath = entry->path != nullptr;
  MonitorEntry*& head = onePath ? onePath_ : allPaths_;
  (entry->previous != nullptr ? entry->previous->next : head) = entry->next;
  if (entry->next != nullptr) entry->next->previous = entry->previous;
  --(onePath ? onePathCount_ : allPathsCount_);
}

PathMonitor::Due PathMonitor::Next(std::unique_lock<std::mutex>& lock, MonitorEntry** next) {
  while (!stopping_) {
    MonitorEntry* earliest = nullptr;
    for (MonitorEntry* list : {onePath_, allPaths_}) {
      for (MonitorEntry* entry = list; entry != nullptr; entry = entry->next) {
        if (entry->terminate) {
          Unlink(entry);
          *next = entry;
          return Due::kTerminated;
        }
        if (entry->pinging) continue;  // its next wake-up is taken once the ping has ended
        if (earliest == nullptr || entry->wakeSeconds < earliest->wakeSeconds) earliest = entry;
      }
    }
    if (earliest != nullptr && clock_->Now() >= earliest->wakeSeconds) {
      if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
        RAS1_Printf(&trace, __LINE__, "Monitor Wakeup - %d/%d", -1, 11);
      *next = earliest;
      return Due::kPing;
    }
    clock_->WaitUntil(lock, wake_, earliest != nullptr ? earliest->wakeSeconds : INT64_MAX);
  }
  return Due::kNone;
}

void PathMonitor::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    MonitorEntry* entry = nullptr;
    const Due due = Next(lock, &entry);
    if (due == Due::kNone) return;
    if (due == Due::kTerminated) {
      lock.unlock();
      if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
        RAS1_Printf(&trace, __LINE__, "Monitor Terminating");
      {
        std::lock_guard<std::mutex> one(reporting_);
        Deliver(*entry, SQL1_MONITOR_TERMINATED);
      }
      lock.lock();
      entry->ended = true;
      if (entry->pingsInFlight == 0) GMM1_FreeStorage(store_->heap, entry);
      continue;
    }
    if (entry->path != nullptr) {
      entry->pinging = true;
      ++entry->pingsInFlight;
      lock.unlock();
      ServeOne(entry);
    } else {
      const uint32_t cycle = ++entry->cycle;
      entry->wakeSeconds += entry->interval;
      if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
        RAS1_Printf(&trace, __LINE__, "Monitor Timer - %d secs.",
                    static_cast<int>(entry->wakeSeconds));
      lock.unlock();
      ServeAll(entry, cycle);
    }
    lock.lock();
  }
}

bool PathMonitor::Reporting(const MonitorEntry& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  return !stopping_ && !entry.terminate && !entry.ended;
}

void PathMonitor::Report(const MonitorEntry& entry, const std::string& name) {
  std::lock_guard<std::mutex> one(reporting_);
  if (!Reporting(entry)) return;
  CopyName(entry, name);
  Deliver(entry, SQL1_MONITOR_PATH_FAILED);
}

void PathMonitor::PingEnded(MonitorEntry* entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--entry->pingsInFlight == 0 && entry->ended) GMM1_FreeStorage(store_->heap, entry);
}

void PathMonitor::ServeOne(MonitorEntry* entry) {
  auto result = std::make_shared<PingResult>();
  if (pings_.Start(
          entry->path,
          [this, entry, result] { *result = PingPath(entry->path, entry->handleWord); },
          [this, entry, result] { PingOneEnded(entry, *result); }))
    return;
  // Its path's last ping has not ended yet (or too many are in flight): not this cycle.
  if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
    RAS1_Printf(&trace, __LINE__, "Monitor Path busy, ping skipped");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry->pinging = false;
    entry->wakeSeconds += entry->interval;
  }
  PingEnded(entry);
}

PathMonitor::PingResult PathMonitor::PingPath(const void* candidate, uint32_t handleWord) {
  PingResult result;
  PathHold hold(store_, candidate, handleWord, stopping_);
  if (hold.path() != nullptr) {  // else gone or made again: not pinged
    result.held = true;
    result.name = NameOf(hold.path());
    result.status = PingHeld(hold.path());
  }
  return result;
}

// Only this ping changes the entry's interval; its wake-up is taken from the one it was due
// at, once the ping has ended, so that a back-off counts from there.
void PathMonitor::PingOneEnded(MonitorEntry* entry, const PingResult& result) {
  const bool held = result.held;
  const int32_t status = result.status;
  const std::string& name = result.name;
  if (held && status != 0 && status != kPingAnswered) {
    if (qfn::RAS1_Level(&trace) & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "Monitor Path Failure for %s", name.c_str());
    Report(*entry, name);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held && status != 0) entry->interval = SQL1_MONITOR_BACK_OFF;
    entry->wakeSeconds += entry->interval;
    entry->pinging = false;
    if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__, "Monitor Timer - %d secs.",
                  static_cast<int>(entry->wakeSeconds));
    wake_.notify_all();
  }
  PingEnded(entry);
}

void PathMonitor::ServeAll(MonitorEntry* entry, uint32_t cycle) {
  struct Working {
    uint32_t handleWord;
    const void* path;  // compared with the listed paths only
    std::string name;
  };
  std::vector<Working> working;
  {
    std::unique_lock<std::mutex> listed;
    if (!LockStore(store_, stopping_, &listed)) return;
    for (auto* path = static_cast<SQL1_Path*>(store_->firstPath);
         path != nullptr && working.size() < kMaxWorkingPaths; path = path->next) {
      std::string name = NameOf(path);
      bool duplicate = false;
      for (const Working& earlier : working) duplicate = duplicate || earlier.name == name;
      if (duplicate) {
        if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
          RAS1_Printf(&trace, __LINE__, "Monitor Path Duplicate - %s", name.c_str());
        continue;
      }
      // The number changes under the path's own lock (a destroy numbers it -1 before it
      // leaves the list), taken inside the store's as the hold takes it.
      int16_t number = 0;
      {
        std::lock_guard<std::mutex> guard(path->lock);
        number = path->header.number;
      }
      working.push_back({static_cast<uint32_t>(static_cast<uint16_t>(number)), path, name});
    }
  }
  for (const Working& element : working) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++entry->pingsInFlight;
    }
    auto result = std::make_shared<PingResult>();
    const bool started = pings_.Start(
        element.path,
        [this, element, result] { *result = PingPath(element.path, element.handleWord); },
        [this, entry, cycle, element, result] {
          PingOfAllEnded(entry, cycle, element.name, result->held ? result->status : kGone);
        });
    if (started) continue;
    if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__, "Monitor Path busy - %s", element.name.c_str());
    PingEnded(entry);
  }
}

void PathMonitor::PingOfAllEnded(MonitorEntry* entry, uint32_t cycle, const std::string& name,
                                 int32_t status) {
  const uint32_t level = qfn::RAS1_Level(&trace);
  if (status == 0) {
    if (level & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__, "Monitor Path Successful for %s", name.c_str());
  } else {
    if (level & RAS1_ERROR)
      RAS1_Printf(&trace, __LINE__, "Monitor Path Failure, %d, for %s", status, name.c_str());
    bool first = false;
    if (status != kGone) {
      std::lock_guard<std::mutex> lock(mutex_);
      first = entry->reportedCycle != cycle;
      entry->reportedCycle = cycle;
    }
    // Once per cycle: the first failure to be known.
    if (first) Report(*entry, name);
  }
  PingEnded(entry);
}

}  // namespace qlbreq::monitor
