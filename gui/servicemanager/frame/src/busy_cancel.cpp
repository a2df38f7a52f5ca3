#include "svcframe/busy_cancel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>

#include "svcframe/main_frame.h"

namespace svcframe {

QWidget* GetMainFrame() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(top) != nullptr && top->isVisible()) return top;
  return nullptr;
}

bool BusyCancelFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier)) {
      if (auto* frame = dynamic_cast<CMainFrame*>(GetMainFrame())) frame->SetBusy(false, {});
    }
  }
  return QObject::eventFilter(watched, event);
}

void InstallBusyCancel() { qApp->installEventFilter(new BusyCancelFilter(qApp)); }

}  // namespace svcframe
