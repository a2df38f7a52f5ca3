// The frame of the service manager's views inside the main window: no caption bar,
// system menu or sizing border of its own, the document's title in the main caption while
// it is the active one (taken out again when it closes), and maximised whenever it is shown or
// activated, whatever state was asked for (also after the window menu restored or cascaded the
// children).
#pragma once

#include <QMdiSubWindow>

class QCloseEvent;
class QShowEvent;

namespace svcframe {

class CChildFrame : public QMdiSubWindow {
 public:
  explicit CChildFrame(QWidget* parent = nullptr);

  // The document templates' frame entry (qgui::DocumentTemplate::makeFrame).
  static QMdiSubWindow* Create();

  // Shows the frame maximised.
  void ActivateFrame();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void OnWindowStateChanged(Qt::WindowStates before, Qt::WindowStates now);
  // The main window's title followed by " - " and the document's.
  void ShowTitleInCaption();
  // The main window's own title again, when the caption still shows this document's.
  void TakeTitleFromCaption(QWidget* top);
};

}  // namespace svcframe
