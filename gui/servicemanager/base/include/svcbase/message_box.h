// The service manager's message boxes: a box over the active window with an OK button, or
// in a batch run without a QApplication the log and standard error (the GUI layer's
// fallback). A box asked for on another thread shows on the GUI thread, which the caller
// waits for.
#pragma once

#include <string>

namespace svcbase {

enum class BoxIcon { kInformation, kWarning, kError };

void ShowMessageBox(const std::string& caption, const std::string& text,
                    BoxIcon icon = BoxIcon::kInformation);

}  // namespace svcbase
