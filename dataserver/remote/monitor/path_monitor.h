// The path monitor of one global store: its registrations and the one task that serves
// them all, each at its own interval and wake-up. Registrations, terminations and the
// task's wait meet under the monitor's mutex; pings and notifications run without it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qlbcore/global_store.h"
#include "qlbcore/request.h"
#include "qlbreq/monitor.h"

namespace qlbreq::monitor {

// A registration, from the store's storage area; freed by the task after its 1008.
struct MonitorEntry {
  void* monitor;
  uint32_t handleWord;  // both 0 when every path is watched
  void* path;
  MonitorEntry* next;
  MonitorEntry* previous;
  unsigned char notification[SQL1_NOTIFICATION_BLOCK_SIZE];
  uint32_t value;
  int32_t interval;
  int64_t wakeSeconds;
  bool terminate;
};

class PathMonitor {
 public:
  PathMonitor(SQL1_GlobalStore* store, MonitorClock* clock);
  ~PathMonitor();  // stops and joins the task, frees what is still registered
  PathMonitor(const PathMonitor&) = delete;
  PathMonitor& operator=(const PathMonitor&) = delete;

  // Starts the task with the context's thread attributes; false when it cannot.
  bool Start();
  // Lists the entry (its first wake-up one interval from now).
  void Register(MonitorEntry* entry, bool onePath);
  // Asks for the end of a listed entry; false when entry is not listed.
  bool Terminate(const void* entry);

  void Run();  // the task

 private:
  enum class Due { kNone, kTerminated, kPing };
  // The next entry to act on, taken out of the lists when terminated; waits otherwise.
  Due Next(std::unique_lock<std::mutex>& lock, MonitorEntry** entry);
  void ServeOne(MonitorEntry* entry);
  void ServeAll(MonitorEntry* entry);
  void Unlink(MonitorEntry* entry);

  SQL1_GlobalStore* store_;
  MonitorClock* clock_;
  std::mutex mutex_;  // guards the lists, every entry's wake-up and termination
  std::condition_variable wake_;
  MonitorEntry* onePath_ = nullptr;
  MonitorEntry* allPaths_ = nullptr;
  uint16_t onePathCount_ = 0;
  uint16_t allPathsCount_ = 0;
  std::atomic<bool> stopping_{false};
  bool started_ = false;
  pthread_t thread_{};
};

// Delivers a status through an entry's notification record: kind 2 calls its routine with
// the status and the parameter, kind 3 posts its event; other kinds do nothing.
void Deliver(const MonitorEntry& entry, int32_t status);

}  // namespace qlbreq::monitor
