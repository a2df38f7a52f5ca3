// A batch option whose whole job is a dialog needs a display; every other batch path runs
// without one and never makes a QApplication.
#pragma once

#include <functional>

namespace qgui {

// True when DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set.
bool DisplayAvailable();

// Runs showDialog under a QApplication made for it, and returns its result. Without a
// display it writes why to the batch log and stderr and returns 1.
int RunDialogOption(const char* optionName, int argc, char** argv,
                    const std::function<int()>& showDialog);

}  // namespace qgui
