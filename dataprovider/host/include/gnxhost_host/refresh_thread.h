// The background refresh of query classes: each class with a refresh interval is
// collected every interval, on a fixed cadence, as a job on the thread pool or, without a
// pool, on the refresh thread itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_runtime/clock.h"

namespace gnxhost {

class SubnodeManager;
class ThreadPool;
class ZJClientClass;

struct RefreshEntry {
  ZJClientClass* query_class;  // not owned
  int64_t next_refresh;        // seconds since 1970
  int32_t interval;
};

class RefreshThread {
 public:
  // Schedules the classes (in list order) that have an interval and may use the pool.
  // initial_delay, when given, replaces the interval before the first refresh.
  // A group with a subnode type is never collected itself: each refresh collects its
  // subnodes' copies, which the subnode manager (the process-wide one unless given) holds.
  RefreshThread(int32_t default_interval, const std::vector<ZJClientClass*>& classes,
                const Clock& clock, ThreadPool* pool, std::optional<int32_t> initial_delay,
                SubnodeManager* subnodes = nullptr);
  virtual ~RefreshThread() = default;

  int32_t getRefreshInterval() const { return default_interval_; }
  const std::vector<RefreshEntry>& queue() const { return queue_; }

  // One step of the loop: waits (through sleep, in milliseconds) until the first class is
  // due, schedules its next refresh, then starts its refresh. False on an empty queue.
  bool runOnce(const std::function<void(int64_t millis)>& sleep);
  // Steps until the queue is empty, which, once it has an entry, it never is.
  void run();

  void addToSchedQueue(RefreshEntry entry);
  void startJob(ZJClientClass* query_class);

 private:
  void insert(const RefreshEntry& entry);

  int32_t default_interval_;
  const Clock& clock_;
  ThreadPool* pool_;  // not owned; null: collect on this thread
  SubnodeManager& subnodes_;
  std::vector<RefreshEntry> queue_;
  uint32_t job_counter_ = 0;
};

}  // namespace gnxhost
