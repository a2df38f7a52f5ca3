// Ctrl+C cancels a running service operation: the application's keyboard filter clears
// the main frame's busy state, and a worker that starts or stops several services stops
// after the one it is at. The key still reaches its window.
#pragma once

#include <QObject>

class QWidget;

namespace svcframe {

// The application's main window: its shown top-level main window, or null.
QWidget* GetMainFrame();

// The application's keyboard filter (PreTranslateMessage): Ctrl+C calls SetBusy(false)
// on the main window when it is the program's CMainFrame; no event is swallowed.
class BusyCancelFilter : public QObject {
 public:
  explicit BusyCancelFilter(QObject* parent = nullptr) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The filter installed on the running application, which owns it.
void InstallBusyCancel();

}  // namespace svcframe
