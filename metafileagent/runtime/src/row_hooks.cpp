// The table of the row path's calls that the link makes.
#include "xdpudp/row_hooks.h"

#include <mutex>

namespace {

std::mutex hooks_lock;
QAVP_RowHooks hooks{};

}  // namespace

void QAVP_InstallRowHooks(const QAVP_RowHooks* table) {
  std::lock_guard<std::mutex> hold(hooks_lock);
  hooks = table != nullptr ? *table : QAVP_RowHooks{};
}

const QAVP_RowHooks& QAVP_RowHooksTable() {
  std::lock_guard<std::mutex> hold(hooks_lock);
  return hooks;
}
