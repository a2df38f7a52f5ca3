// The path monitor of one global store: its registrations and the one task that serves
// them all, each at its own interval and wake-up. The task only keeps the time: every ping
// runs on a thread of its own (PingRunner), so that a path slow to answer holds no other
// path's ping. Registrations, terminations, the task's wait and the end of every ping meet
// under the monitor's mutex; pings run without it, reports one at a time.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "ping_runner.h"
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
  // Under the monitor's mutex: a one-path ping of this entry runs (its next wake-up is taken
  // once it has ended); the pings that still refer to the entry; the entry has been
  // terminated (the last of those pings frees it); the all-paths cycle counter and the last
  // cycle that reported a failure.
  bool pinging;
  uint32_t pingsInFlight;
  bool ended;
  uint32_t cycle;
  uint32_t reportedCycle;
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
  // Start the pings of a due entry, on threads of their own.
  void ServeOne(MonitorEntry* entry);
  void ServeAll(MonitorEntry* entry, uint32_t cycle);
  // A ping of one path under the request base's busy hold, on a ping's thread, and what
  // follows from it once the path's ping has ended.
  struct PingResult {
    bool held = false;  // false: the path is gone or made again, not pinged
    int32_t status = 0;
    std::string name;
  };
  PingResult PingPath(const void* path, uint32_t handleWord);
  void PingOneEnded(MonitorEntry* entry, const PingResult& result);
  void PingOfAllEnded(MonitorEntry* entry, uint32_t cycle, const std::string& name, int32_t status);
  // A ping of the entry has ended: frees a terminated entry once no ping refers to it.
  void PingEnded(MonitorEntry* entry);
  // Whether the entry may still report (not terminated, no stop asked).
  bool Reporting(const MonitorEntry& entry);
  void Report(const MonitorEntry& entry, const std::string& name);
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
  std::mutex reporting_;  // one report at a time: the name buffer, then the delivery
  PingRunner pings_;
};

// Delivers a status through an entry's notification record: kind 2 calls its routine with
// the status and the parameter, kind 3 posts its event; other kinds do nothing.
void Deliver(const MonitorEntry& entry, int32_t status);

}  // namespace qlbreq::monitor
