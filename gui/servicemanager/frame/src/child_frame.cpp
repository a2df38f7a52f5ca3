#include "svcframe/child_frame.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QShowEvent>

namespace svcframe {

namespace {

// Kept on the main window: its own title, and the title last shown with a document's.
constexpr const char* kBaseTitle = "svcframeBaseTitle";
constexpr const char* kShownTitle = "svcframeShownTitle";

}  // namespace

CChildFrame::CChildFrame(QWidget* parent) : QMdiSubWindow(parent) {
  setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_DeleteOnClose);
  connect(
      this, &QMdiSubWindow::windowStateChanged, this,
      [this](Qt::WindowStates before, Qt::WindowStates now) { OnWindowStateChanged(before, now); });
  connect(this, &QWidget::windowTitleChanged, this, [this] {
    if (isActiveWindow() || (mdiArea() != nullptr && mdiArea()->activeSubWindow() == this))
      ShowTitleInCaption();
  });
}

QMdiSubWindow* CChildFrame::Create() { return new CChildFrame; }

void CChildFrame::ActivateFrame() {
  QMdiArea* area = mdiArea();
  bool fills = area == nullptr || geometry() == area->viewport()->rect();
  if (isMaximized() && fills) return;
  // The window menu's cascade and tiling move children without clearing their maximised
  // state: such a child is restored first so that maximising takes effect again.
  if (isMaximized()) showNormal();
  showMaximized();
}

void CChildFrame::showEvent(QShowEvent* event) {
  QMdiSubWindow::showEvent(event);
  ActivateFrame();
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  // The main window as it is before the close takes the frame out of the area.
  QWidget* top = window();
  QMdiSubWindow::closeEvent(event);
  if (event->isAccepted()) TakeTitleFromCaption(top);
}

void CChildFrame::OnWindowStateChanged(Qt::WindowStates before, Qt::WindowStates now) {
  // Becoming the active child: shown again maximised, whatever a restore or cascade left.
  if (!(before & Qt::WindowActive) && (now & Qt::WindowActive)) {
    ActivateFrame();
    ShowTitleInCaption();
  }
}

void CChildFrame::ShowTitleInCaption() {
  QWidget* top = window();
  if (top == this) return;
  QString current = top->windowTitle();
  QString base = top->property(kBaseTitle).toString();
  // A title set since the last one shown here is the main window's own.
  if (current != top->property(kShownTitle).toString()) base = current;
  QString shown = windowTitle().isEmpty() ? base : base + QStringLiteral(" - ") + windowTitle();
  top->setProperty(kBaseTitle, base);
  top->setProperty(kShownTitle, shown);
  top->setWindowTitle(shown);
}

void CChildFrame::TakeTitleFromCaption(QWidget* top) {
  if (top == this) return;
  const QString shown = top->property(kShownTitle).toString();
  const QString base = top->property(kBaseTitle).toString();
  const QString mine =
      windowTitle().isEmpty() ? base : base + QStringLiteral(" - ") + windowTitle();
  // Another document's title, or one the main window set itself, stays.
  if (top->windowTitle() != shown || shown != mine) return;
  top->setProperty(kShownTitle, base);
  top->setWindowTitle(base);
}

}  // namespace svcframe
