// The wait cursor over a long step while the window system runs; nothing in a batch run
// without it.
#pragma once

#include <optional>

#include "qgui/message_box.h"
#include "qgui/timers.h"

namespace svcshell {

class BusyCursor {
 public:
  BusyCursor() {
    if (qgui::HaveGuiApplication()) cursor_.emplace();
  }

 private:
  std::optional<qgui::WaitCursor> cursor_;
};

}  // namespace svcshell
