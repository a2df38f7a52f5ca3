// The service manager's message boxes with an OK button, through the GUI layer's
// toolkit-free core: the window's presenter shows them over the active window (on the GUI
// thread, which the caller waits for); without a window they go to standard error.
#pragma once

#include <string>

namespace svcbase {

enum class BoxIcon { kInformation, kWarning, kError };

void ShowMessageBox(const std::string& caption, const std::string& text,
                    BoxIcon icon = BoxIcon::kInformation);

}  // namespace svcbase
