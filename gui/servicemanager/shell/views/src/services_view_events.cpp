// The services view's command state, its hand-offs to the service worker, the worker's
// reply and the view's timers, sorting, clicks, keys and double clicks.
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidgetItem>
#include <algorithm>

#include "qgui/message_box.h"
#include "qgui/strings.h"
#include "svcbase/log.h"
#include "svcbrowser/browser_object.h"
#include "svcframe/catalogue_text.h"
#include "svcframe/html_page.h"
#include "svcshellview/services_view.h"

namespace svcshellview {

namespace {

constexpr int kRecycleText = 6328;
constexpr int kAddHereText = 6101;
constexpr int kRemoveHereText = 6296;
constexpr int kAddElsewhereText = 6102;
constexpr int kRemoveElsewhereText = 6295;
// "Unknown", "Start Pending", "Stop Pending", "Continue Pending", "Pause Pending".
constexpr int kUnsettledTexts[] = {6227, 6228, 6229, 6230, 6231};

std::string SortKey(const CServiceConfigObject& c, int column) {
  auto orZZ = [](const std::string& text) { return text.empty() ? std::string("ZZ") : text; };
  switch (column) {
    case 0:
      return orZZ(c.GetDescription());
    case 1:
      return orZZ(c.GetTask());
    case 2:
      if (c.HasService()) return "A";
      if (c.IsInactive()) return "ZZA";
      if (c.IsTemplate()) return "ZZB";
      return "ZA";
    case 3:
      return orZZ(c.GetServiceStatus());
    case 4:
      return orZZ(c.GetStartupTypeText());
    case 6:
      if (c.IsInteractive()) return "A";
      return c.HasService() ? "B" : "ZZ";
    case 7:
      if (svcshell::HasHotStandby(c)) return "A";
      return c.HasService() ? "B" : "ZZ";
    case 8:
      return c.GetDisplayVersion();
    default:
      return {};
  }
}

}  // namespace

void CRZDView::UpdateCommandState() {
  if (busy_.load()) return;
  std::vector<svcshell::RowFacts> selected;
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component != nullptr && topLevelItem(row)->isSelected())
      selected.push_back(svcshell::FactsOf(*component));
  }
  flags_ = svcshell::ComputeCommandFlags(selected);
  if (setup_.commands != nullptr) setup_.commands->UpdateAll();
}

std::optional<svcshell::CommandUi> CRZDView::CommandState(int command) const {
  svcshell::CommandContext context;
  context.administrators = setup_.groups.administrators;
  context.powerUsers = setup_.groups.powerUsers;
  context.busy = busy_.load();
  context.notStandalone = notStandalone_;
  for (int row = 0; row < ItemCount() && !context.anySelected; ++row) {
    if (!topLevelItem(row)->isSelected()) continue;
    context.anySelected = true;
    CServiceConfigObject* component = RowComponent(row);
    context.firstIsQNB = component != nullptr && svcshell::IsQNB(*component);
  }
  return svcshell::CommandStateOf(command, flags_, context);
}

bool CRZDView::UpdateCommandUi(int command, QAction& action) const {
  const ViewCommandRow* row = FindViewCommand(command);
  if (row != nullptr && row->enabler != nullptr) return (this->*row->enabler)();
  std::optional<svcshell::CommandUi> ui = CommandState(command);
  if (!ui.has_value()) return true;
  if (ui->text != 0) action.setText(qgui::LoadString(ui->text));
  if (ui->checked.has_value()) {
    action.setCheckable(true);
    action.setChecked(*ui->checked);
  }
  return ui->enabled;
}

void CRZDView::StartStatusTimer() {
  timers_.SetTimer(kStatusTimer, setup_.statusInterval, [this] { OnTimer(kStatusTimer); });
}

void CRZDView::ShowWarning(const QString& text) {
  svcbase::LogWrite(text.toStdString() + "\n");
  if (setup_.showWarning) {
    setup_.showWarning(text);
    return;
  }
  qgui::ShowMessage(setup_.mainWindow != nullptr ? setup_.mainWindow : this, QString(), text,
                    QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
}

void CRZDView::HandOff(uint32_t request, int busyText, int options) {
  timers_.KillTimer(kStatusTimer);
  busy_ = true;
  WorkerBusy() = true;
  const QString text = qgui::LoadString(busyText);
  if (setup_.setBusy) setup_.setBusy(true, text);
  setEnabled(false);
  worker_.reset();
  if (setup_.makeWorker)
    worker_ = setup_.makeWorker(binding_);
  else
    worker_ = std::make_unique<svccomponents::CServiceThread>(binding_, setup_.support);
  if (worker_ != nullptr && worker_->Post(request, options)) return;
  // Without a worker no reply comes: the busy state is undone here.
  worker_.reset();
  busy_ = false;
  if (setup_.setBusy) setup_.setBusy(false, QString());
  setEnabled(true);
  StartStatusTimer();
  ShowWarning(svcframe::CatalogueText("QMXCF8042E"));
}

void CRZDView::OnRecycle() { HandOff(svccomponents::kRequestRecycle, kRecycleText, 0); }

void CRZDView::RunAppSupportHere(int argument) {
  HandOff(svccomponents::kRequestSupportLocal, addingSupport_ ? kAddHereText : kRemoveHereText,
          argument);
}

void CRZDView::RunAppSupportElsewhere(int argument) {
  HandOff(svccomponents::kRequestSupportRemote,
          addingSupport_ ? kAddElsewhereText : kRemoveElsewhereText, argument);
}

void CRZDView::OnWorkerDone() {
  worker_.reset();
  busy_ = false;
  setEnabled(true);
  if (setup_.setBusy) setup_.setBusy(false, QString());
  UpdateCommandState();
  StartStatusTimer();
}

void CRZDView::OnEnableList() {
  busy_ = true;
  setEnabled(true);
}

void CRZDView::OnDisableList() {
  busy_ = false;
  setEnabled(false);
}

void CRZDView::OnTimer(int timer) {
  if (timer == kBrowserTimer) {
    timers_.KillTimer(kBrowserTimer);
    setEnabled(true);
    return;
  }
  std::vector<std::string> unsettled;
  for (int number : kUnsettledTexts) unsettled.push_back(qgui::LoadString(number).toStdString());
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr) continue;
    const std::string status = component->GetServiceStatus();
    if (std::find(unsettled.begin(), unsettled.end(), status) == unsettled.end()) continue;
    component->RefreshStatus();
    UpdateListItem(row);
  }
}

int CRZDView::CompareRows(const CServiceConfigObject& a, const CServiceConfigObject& b,
                          int column) {
  QString left = QString::fromStdString(SortKey(a, column));
  QString right = QString::fromStdString(SortKey(b, column));
  return left.compare(right, Qt::CaseInsensitive);
}

void CRZDView::OnColumnClick(int column) {
  SortItems([column](const QVariant& a, const QVariant& b) {
    CServiceConfigObject* left = svccomponentsview::DataComponent(a);
    CServiceConfigObject* right = svccomponentsview::DataComponent(b);
    if (left == nullptr || right == nullptr) return false;
    return CompareRows(*left, *right, column) < 0;
  });
}

bool CRZDView::FilterClick(QEvent::Type type, const QPoint& point) {
  if (type == QEvent::MouseButtonPress && busy_.load()) return true;
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
  if (ItemCount() == 0) return false;
  const QRect first = visualItemRect(topLevelItem(0));
  return point.y() > first.top() && HitTest(point) < 0;
}

bool CRZDView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton &&
        FilterClick(event->type(), mouse->position().toPoint()))
      return true;
  }
  return qgui::ReportList::viewportEvent(event);
}

void CRZDView::keyPressEvent(QKeyEvent* event) {
  qgui::ReportList::keyPressEvent(event);
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) UpdateCommandState();
}

void CRZDView::mouseDoubleClickEvent(QMouseEvent* event) {
  OnDoubleClick(HitTest(event->position().toPoint()));
}

void CRZDView::OnDoubleClick(int row) {
  for (int i = 0; i < ItemCount(); ++i) topLevelItem(i)->setSelected(false);
  CServiceConfigObject* component = RowComponent(row);
  if (component != nullptr) {
    topLevelItem(row)->setSelected(true);
    if (svcshell::IsQJN(*component)) {
      StartLaunchPause();
      LaunchBrowserClient(*component);
      return;
    }
    if (component->HasService() && !component->IsStarted())
      OnStartService();
    else if (component->IsStarted())
      OnStopService();
    else
      OnActionsConfigure();
  }
  UpdateCommandState();
}

void CRZDView::LaunchBrowserClient(CServiceConfigObject& component) {
  auto* client = dynamic_cast<svcbrowser::CBrowserObject*>(&component);
  if (client == nullptr) return;
  const std::string opener =
      setup_.urlOpener.empty() ? qfn::ReadSetting(svcframe::kUrlOpener) : setup_.urlOpener;
  QString failure = svcframe::OpenHtmlPage(client->GetClientURL(), opener);
  if (!failure.isEmpty()) ShowWarning(failure);
}

QString CRZDView::StatusPaneText(const QString& current) const {
  return setup_.launcherMode ? qgui::LoadString(kLauncherPaneText) : current;
}

}  // namespace svcshellview
