// The registry of live client handles. Handles reach the runtime as raw
// addresses; an operation looks an address up here before it reads the
// record, so a handle that was freed (or never made) is refused without
// touching memory that no longer belongs to it.
#include <unordered_set>

#include "client.h"

namespace qrp {

namespace {

BSS1_Lock g_lock{};  // zero-filled is unlocked

// Never destroyed: handles may be freed while the process exits.
std::unordered_set<const void*>& Live() {
  static auto* live = new std::unordered_set<const void*>;
  return *live;
}

}  // namespace

void RegisterClientHandle(const ClientHandle* handle) {
  BSS1_GetLock(&g_lock);
  Live().insert(handle);
  BSS1_ReleaseLock(&g_lock);
}

void UnregisterClientHandle(const ClientHandle* handle) {
  BSS1_GetLock(&g_lock);
  Live().erase(handle);
  BSS1_ReleaseLock(&g_lock);
}

bool IsLiveClientHandle(const void* handle) {
  if (handle == nullptr) return false;
  BSS1_GetLock(&g_lock);
  bool live = Live().count(handle) != 0;
  BSS1_ReleaseLock(&g_lock);
  return live;
}

}  // namespace qrp
