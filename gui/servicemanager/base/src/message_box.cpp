#include "svcbase/message_box.h"

#include <QApplication>

#include "qgui/message_box.h"

namespace svcbase {

void ShowMessageBox(const std::string& caption, const std::string& text, BoxIcon icon) {
  QWidget* parent = qgui::HaveGuiApplication() ? QApplication::activeWindow() : nullptr;
  qgui::ShowMessage(parent, QString::fromStdString(caption), QString::fromStdString(text),
                    icon == BoxIcon::kError ? QMessageBox::Critical : QMessageBox::Information,
                    QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace svcbase
