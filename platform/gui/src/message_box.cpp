#include "qgui/message_box.h"

#include <QApplication>
#include <cstdio>
#include <mutex>

namespace qgui {

namespace {

struct BatchLogHook {
  std::mutex lock;
  BatchLog log;
};

BatchLogHook& TheBatchLog() {
  static BatchLogHook* hook = new BatchLogHook;  // kept to process end
  return *hook;
}

}  // namespace

void SetBatchLog(BatchLog log) {
  std::lock_guard<std::mutex> hold(TheBatchLog().lock);
  TheBatchLog().log = std::move(log);
}

bool HaveGuiApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& caption,
                                        const QString& text, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton batchAnswer) {
  if (!HaveGuiApplication()) {
    std::string line = (caption + ": " + text).toStdString() + "\n";
    std::fputs(line.c_str(), stderr);
    std::lock_guard<std::mutex> hold(TheBatchLog().lock);
    if (TheBatchLog().log) TheBatchLog().log(line);
    return batchAnswer;
  }
  QMessageBox box(icon, caption, text, buttons, parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace qgui
