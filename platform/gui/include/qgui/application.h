// The window system of a program: its QApplication, made only when the program opens a
// window or dialog, and the toolkit-free core's message boxes and wait cursor shown in it.
#pragma once

#include <QApplication>
#include <memory>

namespace qgui {

// The core's boxes (qguicore::ShowMessage) as message boxes over the active window, on the
// GUI thread, and its wait cursor as the application's override cursor; without a
// QApplication both fall back to the batch path.
void InstallWindowSystem();

// The program's QApplication with the window system installed. When no display is set, or
// the one set cannot be opened, the program says so on stderr ("<program>: ... no display
// ...") and ends with exitCode: it never aborts.
std::unique_ptr<QApplication> OpenApplication(int& argc, char** argv, const char* program,
                                              int exitCode);

}  // namespace qgui
