// The global store, found through slot 69 of the current context block.
#include "qlbcore/global_store.h"

#include <cstring>

namespace qlbcore {

SQL1_GlobalStore* GlobalStore() {
  void** block = _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr;
  if (block == nullptr) return nullptr;
  auto* store = static_cast<SQL1_GlobalStore*>(block[SQL1_SLOT_GLOBAL_STORE]);
  return store != nullptr && std::memcmp(store->eyeCatcher, "VGCS", 4) == 0 ? store : nullptr;
}

}  // namespace qlbcore
