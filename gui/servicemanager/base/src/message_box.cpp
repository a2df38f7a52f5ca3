#include "svcbase/message_box.h"

#include <QApplication>

#include "qgui/message_box.h"
#include "qgui/worker.h"

namespace svcbase {

namespace {

QMessageBox::Icon Icon(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kWarning:
      return QMessageBox::Warning;
    case BoxIcon::kError:
      return QMessageBox::Critical;
    default:
      return QMessageBox::Information;
  }
}

}  // namespace

void ShowMessageBox(const std::string& caption, const std::string& text, BoxIcon icon) {
  auto show = [&] {
    QWidget* parent = qgui::HaveGuiApplication() ? QApplication::activeWindow() : nullptr;
    qgui::ShowMessage(parent, QString::fromStdString(caption), QString::fromStdString(text),
                      Icon(icon), QMessageBox::Ok, QMessageBox::Ok);
  };
  // Service starts and call points may run on a worker thread; widgets live on the GUI one.
  if (qgui::HaveGuiApplication())
    qgui::CallOnGuiThread(show);
  else
    show();
}

}  // namespace svcbase
