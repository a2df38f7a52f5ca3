/*
 * Runs an option that is nothing but a dialog: without a display setting it reports and returns 1,
 * otherwise it makes a QApplication that lives until showDialog has returned. A display that is
 * set but cannot be opened ends the process inside OpenApplication, also with 1.
 */
#include "qgui/batch_dialog.h"

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "qgui/application.h"
#include "qgui/message_box.h"

namespace qgui {

namespace {

// A variable set to an empty text counts as not set.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool DisplayAvailable() {
  return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

int RunDialogOption(const char* optionName, int argc, char** argv,
                    const std::function<int()>& showDialog) {
  if (!DisplayAvailable()) {
    ShowMessage(nullptr, optionName,
                "this option shows a dialog and needs a display (DISPLAY, WAYLAND_DISPLAY or "
                "QT_QPA_PLATFORM); none is set",
                QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
    return 1;
  }
  std::unique_ptr<QApplication> application = OpenApplication(argc, argv, optionName, 1);
  return showDialog();
}

}  // namespace qgui
