/*
 * Asks the user with a modal box and returns the button pressed; in a program without a
 * QApplication the text goes to the core's batch output and the caller's batchAnswer is returned
 * without waiting.
 */
#include "qgui/message_box.h"

#include <QApplication>

#include "qguicore/message_box.h"

namespace qgui {

void SetBatchLog(BatchLog log) { qguicore::SetBatchLog(std::move(log)); }

// A plain QCoreApplication gives false too, since widgets need a QApplication; so does no
// application at all.
bool HaveGuiApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& caption,
                                        const QString& text, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton batchAnswer) {
  if (!HaveGuiApplication()) {
    qguicore::WriteBatchMessage(caption.toStdString(), text.toStdString());
    return batchAnswer;
  }
  QMessageBox box(icon, caption, text, buttons, parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace qgui
