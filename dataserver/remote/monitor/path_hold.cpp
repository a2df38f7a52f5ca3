#include "path_hold.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "remote_path.h"

namespace qlbreq::monitor {

bool LockStore(SQL1_GlobalStore* store, const std::atomic<bool>& stopping,
               std::unique_lock<std::mutex>* lock) {
  *lock = std::unique_lock<std::mutex>(store->lock, std::try_to_lock);
  while (!lock->owns_lock()) {
    if (stopping) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock->try_lock();
  }
  return true;
}

PathHold::PathHold(SQL1_GlobalStore* store, const void* candidate, uint32_t handleWord,
                   const std::atomic<bool>& stopping) {
  std::unique_lock<std::mutex> listed;
  if (!LockStore(store, stopping, &listed)) return;
  for (auto* path = static_cast<SQL1_Path*>(store->firstPath); path != nullptr; path = path->next) {
    if (path != candidate) continue;
    std::lock_guard<std::mutex> guard(path->lock);
    if (path->header.number == -1 || path->header.number != static_cast<int16_t>(handleWord))
      return;
    ++path->busy;
    path_ = path;
    return;
  }
}

PathHold::~PathHold() {
  if (path_ == nullptr) return;
  std::lock_guard<std::mutex> guard(path_->lock);
  --path_->busy;
  path_->idle.notify_all();
}

int32_t PingHeld(SQL1_Path* path) {
  using PingEntry = int32_t (*)(uint32_t, SQL1_ObjectHeader*);
  const SQL1_HANDLE& remote = path->dataManagerPath;
  if (remote.object == nullptr || remote.object->number != remote.number ||
      remote.object->vector == nullptr || remote.object->vector->vector == nullptr ||
      remote.object->vector->vector->count < kPathPing)
    return SQL1_STALE_HELD_HANDLE;
  auto ping = reinterpret_cast<PingEntry>(remote.object->vector->vector->entries[kPathPing - 1]);
  return ping(SQL1_HandleWord(remote), remote.object);
}

}  // namespace qlbreq::monitor
