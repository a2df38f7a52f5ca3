/*
 * Copies the installed hooks under a lock and calls them outside it. A cursor keeps its restore
 * hook only when show answered true, so its destructor undoes just what it showed, even if the
 * hooks were replaced meanwhile.
 */
#include "qguicore/wait_cursor.h"

#include <mutex>

namespace qguicore {

namespace {

struct Hooks {
  std::mutex lock;
  WaitCursorHooks hooks;
};

Hooks& TheHooks() {
  static Hooks* hooks = new Hooks;  // kept to process end
  return *hooks;
}

}  // namespace

void SetWaitCursorHooks(WaitCursorHooks hooks) {
  std::lock_guard<std::mutex> hold(TheHooks().lock);
  TheHooks().hooks = std::move(hooks);
}

WaitCursor::WaitCursor() {
  WaitCursorHooks hooks;
  {
    std::lock_guard<std::mutex> hold(TheHooks().lock);
    hooks = TheHooks().hooks;
  }
  // Both hooks must be set before show runs: nothing is shown that could not be taken back.
  if (!hooks.show || !hooks.restore || !hooks.show()) return;
  restore_ = std::move(hooks.restore);
}

WaitCursor::~WaitCursor() {
  if (restore_) restore_();
}

}  // namespace qguicore
