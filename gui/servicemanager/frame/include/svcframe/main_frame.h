// The service manager's main window in interactive mode: a multiple-document frame with
// tool bar 110, a status bar and the program's busy state.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "qgui/command_table.h"
#include "qgui/mdi.h"

class QLabel;
class QMenuBar;
class QToolBar;

namespace svcframe {

constexpr int kToolBarId = 59392;
constexpr int kStatusBarId = 59393;
constexpr int kBusyPane = 32771;
constexpr int kCapsLockPane = 59137;
constexpr int kNextViewCommand = 32799;
constexpr int kToolBarResource = 110;
constexpr int kHalvexTitleString = 6188;

class CMainFrame : public qgui::MdiFrame {
 public:
  // notStandalone answers the program's not-standalone flag, which the services view sets.
  explicit CMainFrame(std::function<bool()> notStandalone, QWidget* parent = nullptr);

  void SetStatusText(const QString& text);
  void SetBusy(bool busy, const QString& text = {});
  // Read by the worker thread.
  bool IsBusy() const { return busy_.load(); }
  // The flag itself, which the service worker reads after each service.
  std::atomic<bool>& BusyFlag() { return busy_; }

  qgui::CommandTable& commands() { return *commands_; }
  QToolBar* toolBar() const { return toolBar_; }
  QLabel* pane(int id) const;
  // Fills the menu bar anew from the command table, after commands were added, then
  // adds the document's menus.
  void RebuildMenuBar();
  // The menus of the document's views (a document menu), kept across rebuilds; the menu
  // bar is rebuilt with them.
  void SetDocumentMenus(std::function<void(QMenuBar* bar)> fill);
  // Adds a command of the views with the tool-bar resource's image at its place.
  QAction* AddToolBarCommand(const qgui::CommandSpec& spec, qgui::CommandTable::Handler onSelect,
                             qgui::CommandTable::Enabler enabler = {});

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateBusyPane();

  std::function<bool()> notStandalone_;
  std::function<void(QMenuBar* bar)> documentMenus_;
  std::unique_ptr<qgui::CommandTable> commands_;
  QToolBar* toolBar_ = nullptr;
  QLabel* busyPane_ = nullptr;
  std::atomic<bool> busy_{false};
  QString busyText_;
};

}  // namespace svcframe
