// The service worker's view over the services list: the report list's rows carry their
// component objects as item data, column 3 is the status column, and every call the
// worker makes runs on the GUI thread while the worker waits for it, until the list's
// owner closes the binding.
#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "qgui/report_list.h"
#include "svccomponents/service_thread.h"

namespace svccomponentsview {

inline constexpr int kStatusColumn = 3;

// The item data of a row that carries component; null for other data.
QVariant ComponentData(svccomponents::CServiceConfigObject* component);
svccomponents::CServiceConfigObject* DataComponent(const QVariant& data);

class ServiceListBinding : public svccomponents::ServiceThreadView {
 public:
  // What the services view answers itself.
  struct Hooks {
    std::function<void(int row)> updateListItem;  // refills the row from its component
    std::function<svccomponents::SupportDirectories()> directories;
    std::function<bool()> addingSupport;
    std::function<void()> reply;  // the view's reply handler, run on the GUI thread
  };

  // The list and the main window must outlive the binding; busy is the main window's flag.
  ServiceListBinding(qgui::ReportList& list, QWidget& mainWindow, std::atomic<bool>& busy,
                     Hooks hooks);

  // Runs the call on the GUI thread and waits for it, unless the binding is closed.
  void RunOnGuiThread(const std::function<void()>& call) override;
  // Ends the hand-off to the GUI thread for good: a call waiting for it returns without
  // having run, later calls return at once, and no reply is posted. The list's owner
  // closes the binding before it takes its rows away, so that its worker can end.
  void Close();
  const std::atomic<bool>& BusyFlag() const override { return busy_; }
  int RowCount() const override;
  bool IsRowSelected(int row) const override;
  svccomponents::CServiceConfigObject* RowComponent(int row) const override;
  void SetRowStatus(int row, const std::string& text) override;
  void UpdateListItem(int row) override;
  svccomponents::SupportDirectories Directories() const override;
  bool AddingSupport() const override;
  void FocusMainWindow() override;
  bool ShowMessage(const std::string& text, svccomponents::ThreadBox buttons) override;
  void PostReply() override;

 private:
  QTreeWidgetItem* Item(int row) const;

  qgui::ReportList& list_;
  QWidget& mainWindow_;
  std::atomic<bool>& busy_;
  Hooks hooks_;
  std::mutex lock_;
  std::condition_variable ran_;
  bool closed_ = false;  // guarded by lock_; written on the GUI thread only
};

}  // namespace svccomponentsview
