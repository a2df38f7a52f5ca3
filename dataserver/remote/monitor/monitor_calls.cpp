// SQL1_MonitorPath and SQL1_TerminateMonitor: registrations of the path monitor, whose
// one task the first registration of a store starts and the requester's termination
// stops.
#include <chrono>
#include <cstring>
#include <new>

#include "path_monitor.h"
#include "qfn/ras1.h"
#include "qlbreq/monitor.h"
#include "qlbreq/requester.h"

namespace {

RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

constexpr int32_t kAbend = 1002;
constexpr int32_t kAlreadyStarted = 4;

class SystemClock : public qlbreq::MonitorClock {
 public:
  int64_t Now() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                 int64_t deadline) override {
    if (deadline == INT64_MAX) {
      condition.wait(lock);
      return;
    }
    condition.wait_until(lock,
                         std::chrono::system_clock::time_point(std::chrono::seconds(deadline)));
  }
};

// The clock monitors start with.
struct ClockSlot {
  std::mutex mutex;
  qlbreq::MonitorClock* clock = nullptr;
};
ClockSlot& Clock() {
  static ClockSlot slot;
  return slot;
}
qlbreq::MonitorClock* CurrentClock() {
  static SystemClock system;
  ClockSlot& slot = Clock();
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.clock != nullptr ? slot.clock : &system;
}

qlbreq::monitor::PathMonitor* MonitorOf(SQL1_GlobalStore* store) {
  return store != nullptr && store->monitorData != nullptr
             ? static_cast<qlbreq::monitor::PathMonitor*>(store->monitorData->monitor)
             : nullptr;
}

// The store's monitor, made and started at its first registration; null when its task
// cannot start.
qlbreq::monitor::PathMonitor* StartedMonitor(SQL1_GlobalStore* store) {
  std::lock_guard<std::mutex> listed(store->lock);
  if (auto* monitor = MonitorOf(store)) return monitor;
  auto* monitor = new qlbreq::monitor::PathMonitor(store, CurrentClock());
  if (!monitor->Start()) {
    delete monitor;
    return nullptr;
  }
  store->monitorData->monitor = monitor;
  return monitor;
}

}  // namespace

namespace qlbreq {

void UseMonitorClock(MonitorClock* clock) {
  ClockSlot& slot = Clock();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.clock = clock;
}

// The requester's termination runs under the store's lock, so no registration can come.
void StopPathMonitor(SQL1_GlobalStore* store) {
  monitor::PathMonitor* monitor = MonitorOf(store);
  if (monitor == nullptr) return;
  store->monitorData->monitor = nullptr;
  delete monitor;
}

}  // namespace qlbreq

extern "C" {

int32_t SQL1_MonitorPath(const SQL1_HANDLE* path, int32_t interval,
                         const unsigned char* notification, uint32_t value,
                         SQL1_MONITOR_HANDLE* handle) {
  qfn::TraceFlow flow(&trace, __LINE__);
  // An interval of no time would have the task ping without pause.
  if (interval <= 0) {
    RAS1_Printf(&trace, __LINE__, "Monitor interval %d refused", static_cast<int>(interval));
    return flow.Exit(__LINE__, SQL1_BAD_ARGUMENT);
  }
  int32_t status = 0;
  if (qlbcore::GlobalStore() == nullptr) {
    status = sql1init(SQL1_OPTION_NOTIFY_SERVER);
    if (status != 0 && status != kAlreadyStarted) return flow.Exit(__LINE__, status);
  }
  try {
    SQL1_GlobalStore* store = qlbcore::GlobalStore();
    if (store == nullptr || store->monitorData == nullptr) return flow.Exit(__LINE__, status);
    void* block = nullptr;
    if (const int32_t allocated =
            GMM1_AllocateStorage(store->heap, sizeof(qlbreq::monitor::MonitorEntry), &block);
        allocated != 0)
      return flow.Exit(__LINE__, allocated);
    std::memset(block, 0, sizeof(qlbreq::monitor::MonitorEntry));
    auto* entry = static_cast<qlbreq::monitor::MonitorEntry*>(block);
    if (notification != nullptr)
      std::memcpy(entry->notification, notification, sizeof entry->notification);
    entry->value = value;
    entry->interval = interval;
    if (path != nullptr) {
      entry->handleWord = SQL1_HandleWord(*path);
      entry->path = path->object;
    }
    if (flow.Level() & RAS1_DETAIL)
      RAS1_Printf(&trace, __LINE__, path != nullptr ? "Monitor Specific" : "Monitor All");
    qlbreq::monitor::PathMonitor* monitor = StartedMonitor(store);
    if (monitor == nullptr) {
      GMM1_FreeStorage(store->heap, entry);
      return flow.Exit(__LINE__, SQL1_MONITOR_NO_THREAD);
    }
    if (handle != nullptr) handle->entry = entry;
    monitor->Register(entry, path != nullptr);
    return flow.Exit(__LINE__, 0);
  } catch (...) {
    return flow.Exit(__LINE__, kAbend);
  }
}

int32_t SQL1_TerminateMonitor(uint32_t, void* entry) {
  qfn::TraceFlow flow(&trace, __LINE__);
  if (SQL1_GlobalStore* store = qlbcore::GlobalStore()) {
    std::lock_guard<std::mutex> listed(store->lock);
    if (auto* monitor = MonitorOf(store)) monitor->Terminate(entry);
  }
  return flow.Exit(__LINE__, 0);
}

}  // extern "C"
