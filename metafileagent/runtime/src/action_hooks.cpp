// The provider rooms' action routines, installed by the rooms that have them.
#include "xdpudp/action_hooks.h"

#include <mutex>

namespace {

std::mutex hooks_lock;
QAVP_ActionHooks hooks{};

}  // namespace

void QAVP_RegisterActionHooks(const QAVP_ActionHooks* table) {
  std::lock_guard<std::mutex> hold(hooks_lock);
  hooks = table != nullptr ? *table : QAVP_ActionHooks{};
}

QAVP_ActionHooks QAVP_ActionHooksTable() {
  std::lock_guard<std::mutex> hold(hooks_lock);
  return hooks;
}
