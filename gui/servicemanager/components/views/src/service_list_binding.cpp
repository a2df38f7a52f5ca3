#include "svccomponentsview/service_list_binding.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QTreeWidgetItem>
#include <memory>

#include "qgui/message_box.h"

namespace svccomponentsview {

namespace {

// The binding's members other than the hand-off run on the GUI thread only.
void CheckGuiThread(const char* call) {
  if (QThread::currentThread() != QApplication::instance()->thread())
    qFatal("ServiceListBinding::%s called off the GUI thread", call);
}

}  // namespace

QVariant ComponentData(svccomponents::CServiceConfigObject* component) {
  return QVariant::fromValue(reinterpret_cast<quintptr>(component));
}

svccomponents::CServiceConfigObject* DataComponent(const QVariant& data) {
  if (!data.canConvert<quintptr>()) return nullptr;
  return reinterpret_cast<svccomponents::CServiceConfigObject*>(data.value<quintptr>());
}

ServiceListBinding::ServiceListBinding(qgui::ReportList& list, QWidget& mainWindow,
                                       std::atomic<bool>& busy, Hooks hooks)
    : list_(list), mainWindow_(mainWindow), busy_(busy), hooks_(std::move(hooks)) {}

void ServiceListBinding::RunOnGuiThread(const std::function<void()>& call) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || QThread::currentThread() == application->thread()) {
    if (!closed_) call();
    return;
  }
  auto ran = std::make_shared<bool>(false);
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;
  }
  // Close runs on the GUI thread too: once the call starts, the binding stays open
  // until it has ended.
  QMetaObject::invokeMethod(
      &list_,
      [this, &call, ran] {
        {
          std::lock_guard<std::mutex> hold(lock_);
          if (closed_) return;
        }
        call();
        {
          std::lock_guard<std::mutex> hold(lock_);
          *ran = true;
        }
        ran_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> hold(lock_);
  ran_.wait(hold, [&] { return *ran || closed_; });
}

void ServiceListBinding::Close() {
  CheckGuiThread("Close");
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
  }
  ran_.notify_all();
}

QTreeWidgetItem* ServiceListBinding::Item(int row) const {
  return row >= 0 && row < list_.ItemCount() ? list_.topLevelItem(row) : nullptr;
}

int ServiceListBinding::RowCount() const {
  CheckGuiThread("RowCount");
  return list_.ItemCount();
}

bool ServiceListBinding::IsRowSelected(int row) const {
  CheckGuiThread("IsRowSelected");
  QTreeWidgetItem* item = Item(row);
  return item != nullptr && item->isSelected();
}

svccomponents::CServiceConfigObject* ServiceListBinding::RowComponent(int row) const {
  CheckGuiThread("RowComponent");
  return Item(row) != nullptr ? DataComponent(list_.ItemData(row)) : nullptr;
}

void ServiceListBinding::SetRowStatus(int row, const std::string& text) {
  CheckGuiThread("SetRowStatus");
  QTreeWidgetItem* item = Item(row);
  if (item == nullptr) return;
  item->setText(kStatusColumn, QString::fromStdString(text));
  // The row shows its new state before the wait that follows.
  list_.viewport()->repaint(list_.visualItemRect(item));
}

void ServiceListBinding::UpdateListItem(int row) {
  CheckGuiThread("UpdateListItem");
  if (hooks_.updateListItem) hooks_.updateListItem(row);
}

svccomponents::SupportDirectories ServiceListBinding::Directories() const {
  CheckGuiThread("Directories");
  return hooks_.directories ? hooks_.directories() : svccomponents::SupportDirectories{};
}

bool ServiceListBinding::AddingSupport() const {
  CheckGuiThread("AddingSupport");
  return hooks_.addingSupport && hooks_.addingSupport();
}

void ServiceListBinding::FocusMainWindow() {
  CheckGuiThread("FocusMainWindow");
  mainWindow_.setFocus();
}

bool ServiceListBinding::ShowMessage(const std::string& text, svccomponents::ThreadBox buttons) {
  CheckGuiThread("ShowMessage");
  const bool okCancel = buttons == svccomponents::ThreadBox::kOkCancel;
  QMessageBox::StandardButton answer = qgui::ShowMessage(
      &mainWindow_, mainWindow_.windowTitle(), QString::fromStdString(text),
      okCancel ? QMessageBox::Information : QMessageBox::Warning,
      okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, QMessageBox::Ok);
  return answer == QMessageBox::Ok;
}

void ServiceListBinding::PostReply() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;
  }
  // Queued: the worker never waits for the view's reply handler.
  std::function<void()> reply = hooks_.reply;
  QMetaObject::invokeMethod(
      &list_,
      [reply] {
        if (reply) reply();
      },
      Qt::QueuedConnection);
}

}  // namespace svccomponentsview
