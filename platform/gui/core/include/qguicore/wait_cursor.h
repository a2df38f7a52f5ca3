// The window system's wait cursor over a long step, free of the window system: the window
// layer installs what shows it (qgui::InstallWindowSystem); without a window it is nothing.
#pragma once

#include <functional>

namespace qguicore {

struct WaitCursorHooks {
  std::function<bool()> show;  // false: nothing shown (no window, another thread)
  std::function<void()> restore;
};
// The hooks every later wait cursor uses; empty ones show nothing.
void SetWaitCursorHooks(WaitCursorHooks hooks);

// Shows the wait cursor while it lives.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  std::function<void()> restore_;
};

}  // namespace qguicore
