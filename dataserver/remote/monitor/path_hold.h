// The request base's busy hold on a path, taken by the monitor only while the store's
// path list still lists the path with the generation it expects; the path's destroy waits
// until the hold is given back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "qlbcore/path.h"

namespace qlbreq::monitor {

// The store's lock for the monitor task, which gives up when asked to stop: the
// requester's termination holds the lock while it waits for the task to end.
bool LockStore(SQL1_GlobalStore* store, const std::atomic<bool>& stopping,
               std::unique_lock<std::mutex>* lock);

class PathHold {
 public:
  // candidate is only compared with the listed paths, never read unless listed.
  PathHold(SQL1_GlobalStore* store, const void* candidate, uint32_t handleWord,
           const std::atomic<bool>& stopping);
  ~PathHold();
  PathHold(const PathHold&) = delete;
  PathHold& operator=(const PathHold&) = delete;

  SQL1_Path* path() const { return path_; }  // null: gone, or another generation

 private:
  SQL1_Path* path_ = nullptr;
};

// Pings a held path through its remote path's table: the slot's status, 2 when the path
// has no remote path table.
int32_t PingHeld(SQL1_Path* path);

}  // namespace qlbreq::monitor
