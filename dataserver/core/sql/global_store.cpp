// The global store, found through slot 69 of the current context block.
#include "qlbcore/global_store.h"

#include <atomic>
#include <cstring>

namespace qlbcore {

// Finds the store afresh at each call and gives null unless its eye catcher matches. The functions
// after it take a store already found, without testing it for null, and change its flags and
// lookup sequence atomically instead of under a lock.
SQL1_GlobalStore* GlobalStore() {
  void** block = _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr;
  if (block == nullptr) return nullptr;
  auto* store = static_cast<SQL1_GlobalStore*>(block[SQL1_SLOT_GLOBAL_STORE]);
  return store != nullptr && std::memcmp(store->eyeCatcher, "VGCS", 4) == 0 ? store : nullptr;
}

bool BrokerReachable(SQL1_GlobalStore* store) {
  return (std::atomic_ref<uint32_t>(store->flags).load() & SQL1_GCS_BROKER_REACHABLE) != 0;
}

// A single atomic step changes this one bit, so simultaneous changes to other flags are not lost.
void NoteBrokerReachable(SQL1_GlobalStore* store, bool reachable) {
  std::atomic_ref<uint32_t> flags(store->flags);
  if (reachable)
    flags.fetch_or(SQL1_GCS_BROKER_REACHABLE);
  else
    flags.fetch_and(~SQL1_GCS_BROKER_REACHABLE);
}

// Returns the new value, which wraps: 65535 is followed by 0.
uint16_t NextLookupSequence(SQL1_GlobalStore* store) {
  return static_cast<uint16_t>(std::atomic_ref<uint16_t>(store->lookupSequence).fetch_add(1) + 1);
}

}  // namespace qlbcore
