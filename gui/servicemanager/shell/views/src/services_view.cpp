#include "svcshellview/services_view.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontDialog>
#include <QHeaderView>
#include <QPixmap>
#include <QTreeWidgetItem>
#include <thread>

#include "langkit/langkit.h"
#include "qgui/dialog.h"
#include "qgui/message_box.h"
#include "qgui/strings.h"
#include "qsvc/service_dispatcher.h"
#include "svcagents/configure_ui.h"
#include "svcbase/log.h"
#include "svcbase/show_file.h"

namespace svcshellview {

namespace {

constexpr int kYesString = 6320;

struct ColumnLayout {
  int title;
  int width;
  int tip;
};

// The launcher set and the full set in list order: header string, width, tooltip string.
constexpr ColumnLayout kLauncherColumns[] = {
    {6028, 180, 6309}, {6029, 140, 6310}, {6030, 80, 6311}, {6031, 50, 6312}, {6032, 75, 6313}};
constexpr ColumnLayout kFullColumns[] = {
    {6033, 220, 6309}, {6035, 95, 6310}, {6034, 75, 6314}, {6036, 80, 6315},
    {6037, 50, 6316},  {6038, 75, 6317}, {6039, 55, 6318}, {6040, kHotStandbyWidth, 6319},
    {6032, 75, 6313},  {6030, 80, 6311}, {6031, 50, 6312}};
constexpr int kHotStandbyColumn = svcshell::kColumnHotStandby;

std::string Utf8(const QString& text) { return text.toStdString(); }

svccomponents::SupportDirectories DirectoriesOf(const svcbase::CQvrConfigDoc* document) {
  svccomponents::SupportDirectories directories;
  if (document == nullptr) return directories;
  directories.malvo = document->directories.malvo;
  directories.cindrax = document->directories.cindrax;
  directories.rzb = document->directories.rzb;
  directories.home = document->GetHomeDir();
  return directories;
}

}  // namespace

std::vector<int> RemoteMenuCommands() {
  return {svcshell::kCmdStart, svcshell::kCmdStop, svcshell::kCmdRecycle,
          svcshell::kCmdChangeStartup, svcshell::kCmdBrowse};
}

CRZDView::CRZDView(ServicesViewSetup setup, QWidget* parent)
    : qgui::ReportList(parent),
      setup_(std::move(setup)),
      components_(setup_.constructors),
      timers_(this),
      binding_(*this,
               setup_.mainWindow != nullptr ? *setup_.mainWindow : *static_cast<QWidget*>(this),
               setup_.busyFlag != nullptr ? *setup_.busyFlag : busy_,
               {[this](int row) { UpdateListItem(row); },
                [this] { return DirectoriesOf(setup_.document); },
                [this] { return addingSupport_; }, [this] { OnWorkerDone(); }}) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setRootIsDecorated(false);
  setAllColumnsShowFocus(false);
  header()->setStretchLastSection(false);
  SetColumns({});
  words_.yes = Utf8(qgui::LoadString(kYesString));
  words_.no = Utf8(qgui::LoadString(kYesString + 1));
  words_.yesHalvex = Utf8(qgui::LoadString(kYesString + 2));
  words_.notApplicable = Utf8(qgui::LoadString(kYesString + 3));
  LoadMenu(kLocalMenu);
  connect(this, &QTreeWidget::itemClicked, this, [this] { OnListClick(); });
  header()->setSectionsClickable(true);
  connect(header(), &QHeaderView::sectionClicked, this,
          [this](int column) { OnColumnClick(column); });
}

CRZDView::~CRZDView() {
  // A running worker drives the components and calls into the list: its calls are ended
  // and its loop stopped, and it is waited for before the rows and components go. The
  // GUI thread's other work (a box of a component's start) is served meanwhile.
  binding_.Close();
  busy_ = false;
  WorkerBusy() = false;
  timers_.KillTimer(kStatusTimer);
  timers_.KillTimer(kBrowserTimer);
  if (worker_ != nullptr) {
    while (!worker_->Finished()) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker_.reset();
  }
  clear();
  DeleteComponents();
}

void CRZDView::LoadMenu(int menu) {
  contextMenu_ = std::make_unique<QMenu>();
  if (setup_.commands == nullptr) return;
  if (menu == kLocalMenu) {
    FillActionsMenu(*setup_.commands, contextMenu_.get());
  } else {
    for (int number : RemoteMenuCommands()) {
      const ViewCommandRow* row = FindViewCommand(number);
      QAction* action = setup_.commands->Action(number);
      if (row != nullptr && row->handler != nullptr && action != nullptr)
        contextMenu_->addAction(action);
    }
  }
  qgui::CommandTable* table = setup_.commands;
  QObject::connect(contextMenu_.get(), &QMenu::aboutToShow, this, [table] { table->UpdateAll(); });
}

QWidget* CRZDView::DialogParent() {
  return setup_.mainWindow != nullptr ? setup_.mainWindow : this;
}

bool CRZDView::Ask(const QString& caption, const QString& text, QMessageBox::Icon icon,
                   QMessageBox::StandardButtons buttons) {
  const QMessageBox::StandardButton answer =
      qgui::ShowMessage(DialogParent(), caption, text, icon, buttons, QMessageBox::No);
  return answer == QMessageBox::Yes || answer == QMessageBox::Ok;
}

std::atomic<bool>& CRZDView::WorkerBusy() {
  return setup_.busyFlag != nullptr ? *setup_.busyFlag : busy_;
}

void CRZDView::DeleteComponents() { components_.objects().clear(); }

void CRZDView::OnInitialUpdate() {
  notStandalone_ = GetStandaloneFile();
  FillComponentList();
  InsertColumns();
  AddRows();
  if (!setup_.startAll && !setup_.startListed) {
    StartStatusTimer();
  } else {
    for (int row = 0; row < ItemCount(); ++row) {
      CServiceConfigObject* component = RowComponent(row);
      if (component == nullptr) continue;
      if (setup_.startListed) {
        bool listed = false;
        for (const std::string& code : setup_.startList)
          listed = listed || svcshell::HasProductCode(*component, code);
        if (!listed) continue;
      }
      if (component->IsServiceComponent()) topLevelItem(row)->setSelected(true);
    }
    OnStartService();
  }
  headerTips_.clear();
  for (int column = 0; column < columnCount(); ++column) {
    QString tip = qgui::LoadString(setup_.launcherMode ? kLauncherColumns[column].tip
                                                       : kFullColumns[column].tip);
    headerItem()->setToolTip(column, tip);
    headerTips_.push_back(tip);
  }
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  if (selectedItems().isEmpty() && ItemCount() > 0) topLevelItem(0)->setSelected(true);
  UpdateCommandState();
}

void CRZDView::FillComponentList() {
  svcbase::InstallDirectories directories;
  if (setup_.document != nullptr) directories = setup_.document->directories;
  svcbase::ShowFlags show;
  if (!setup_.launcherMode) show = svcbase::ReadShowFile(setup_.programDirectory);
  svcshell::FillComponentList(components_, directories, setup_.launcherMode, show);
}

void CRZDView::InsertColumns() {
  std::vector<qgui::ReportColumn> columns;
  if (setup_.launcherMode) {
    for (const ColumnLayout& column : kLauncherColumns)
      columns.push_back({qgui::LoadString(column.title), column.width, {}});
  } else {
    for (const ColumnLayout& column : kFullColumns)
      columns.push_back({qgui::LoadString(column.title), column.width, {}});
    if (!notStandalone_) columns[kHotStandbyColumn].width = 0;
  }
  SetColumns(columns);
  SetImages(QPixmap(QStringLiteral(":/svcpanel/icons117.png")),
            QPixmap(QStringLiteral(":/svcpanel/state115.png")));
}

void CRZDView::AddRows() {
  for (size_t i = 0; i < components_.size(); ++i) AddListItem(components_[i]);
}

int CRZDView::AddListItem(CServiceConfigObject& component) {
  int row = InsertItem(0, {QString::fromStdString(component.GetDescription())},
                       svcshell::IconOf(component));
  SetItemData(row, svccomponentsview::ComponentData(&component));
  UpdateListItem(row);
  return row;
}

void CRZDView::UpdateListItem(int row) {
  CServiceConfigObject* component = RowComponent(row);
  QTreeWidgetItem* item = topLevelItem(row);
  if (component == nullptr || item == nullptr) return;
  svcshell::RowTexts texts = svcshell::RowOf(*component, words_);
  SetItemState(row, texts.stateImage - 1);
  std::vector<std::string> columns = svcshell::ColumnTexts(texts, setup_.launcherMode);
  for (size_t i = 0; i < columns.size() && static_cast<int>(i) + 1 < columnCount(); ++i)
    item->setText(static_cast<int>(i) + 1, QString::fromStdString(columns[i]));
  viewport()->update(visualItemRect(item));
}

void CRZDView::OnListClick() { UpdateCommandState(); }

void CRZDView::contextMenuEvent(QContextMenuEvent* event) { OnContextMenu(event->globalPos()); }

void CRZDView::OnContextMenu(const QPoint& screen) {
  if (contextMenu_ == nullptr || contextMenu_->isEmpty()) return;
  contextMenu_->popup(screen);
}

void CRZDView::OnUserOptions() {
  QFont font = userFont_ ? *userFont_ : this->font();
  if (!qgui::AskFont(this, font)) return;
  ApplyUserFont(font);
}

void CRZDView::ApplyUserFont(const QFont& font) {
  userFont_ = std::make_unique<QFont>(font);
  SetUserFont(*userFont_);
  viewport()->update();
}

void CRZDView::OnRefresh() {
  qgui::WaitCursor wait;
  clear();
  DeleteComponents();
  FillComponentList();
  AddRows();
}

CServiceConfigObject* CRZDView::RowComponent(int row) const {
  if (row < 0 || row >= ItemCount()) return nullptr;
  return svccomponentsview::DataComponent(ItemData(row));
}

bool CRZDView::IsRowSelected(int row) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item != nullptr && item->isSelected();
}

int CRZDView::StateImage(int row) const {
  int state = ItemState(row);
  return state < 0 ? 0 : state + 1;
}

int CRZDView::IconIndex(int row) const { return ItemImage(row); }

QString CRZDView::HeaderToolTip(int column) const { return headerItem()->toolTip(column); }

int CRZDView::FindItemIndex(const std::string& productCode) const {
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component != nullptr && svcshell::HasProductCode(*component, productCode)) return row;
  }
  return -1;
}

CServiceConfigObject* CRZDView::FindComponentInList(const std::string& productCode) const {
  return RowComponent(FindItemIndex(productCode));
}

CServiceConfigObject* CRZDView::FindComponentRow(const std::string& productCode, int* row) const {
  *row = FindItemIndex(productCode);
  return RowComponent(*row);
}

bool CRZDView::IsComponentSelected(const std::string& productCode) const {
  int row = FindItemIndex(productCode);
  return row >= 0 && topLevelItem(row)->isSelected();
}

bool CRZDView::IsComponentStarted(const std::string& productCode) const {
  CServiceConfigObject* component = FindComponentInList(productCode);
  return component != nullptr && component->IsStarted();
}

void CRZDView::SelectComponent(const std::string& productCode) {
  int row = FindItemIndex(productCode);
  if (row >= 0) topLevelItem(row)->setSelected(true);
}

void CRZDView::DeselectComponent(const std::string& productCode) {
  int row = FindItemIndex(productCode);
  if (row >= 0) topLevelItem(row)->setSelected(false);
}

bool CRZDView::IsComponentVersionAtLeast(const std::string& productCode,
                                         const std::string& version) const {
  CServiceConfigObject* component = FindComponentInList(productCode);
  return component != nullptr &&
         svcshell::IsVersionAtLeast(component->GetDisplayVersion(), version);
}

int CRZDView::SetStateOfAllRows(bool selected) {
  setFocus();
  for (int row = 0; row < ItemCount(); ++row) topLevelItem(row)->setSelected(selected);
  return ItemCount();
}

bool CRZDView::StopPortalForHelpServer() {
  int row = FindItemIndex("QPS");
  if (row < 0) return false;
  CServiceConfigObject* portal = RowComponent(row);
  if (svcshell::ReleaseNumberOf(*portal) < 620) return false;
  bool stopped = portal->StopService();
  UpdateListItem(row);
  return stopped;
}

CServiceConfigObject* CRZDView::FindComponent(const std::string& productCode) const {
  return svcshell::FindComponent(components_, productCode);
}

CServiceConfigObject* CRZDView::FindMonitoringServer() const {
  return svcshell::FindMonitoringServer(components_);
}

QString RemoteServicesMessage(uint32_t error, const std::string& systemText) {
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  if (!systemText.empty()) {
    icu::Formattable reason(icu::UnicodeString::fromUTF8(systemText.substr(0, 255)));
    FormatMsg("QMXCF8035E", &reason, 1, text, status);
  } else {
    icu::Formattable code(static_cast<int32_t>(error));
    FormatMsg("QMXCF8036E", &code, 1, text, status);
  }
  std::string message;
  text.toUTF8String(message);
  return QString::fromStdString(message);
}

CRZDRemoteView::CRZDRemoteView(ServicesViewSetup setup, std::string machine, QWidget* parent)
    : CRZDView(std::move(setup), parent), machine_(std::move(machine)) {
  LoadMenu(kRemoteMenu);
  showError_ = [this](const QString& text) {
    qgui::ShowMessage(this, windowTitle(), text, QMessageBox::Critical, QMessageBox::Ok,
                      QMessageBox::Ok);
  };
}

void CRZDRemoteView::OnInitialUpdate() {
  qgui::WaitCursor wait;
  if (machine_.empty()) return;
  InsertColumns();
  FillComponentList();
  AddRows();
}

void CRZDRemoteView::FillComponentList() {
  uint32_t error = 0;
  if (components_.AddToArray(machine_, &error)) return;
  QString text = RemoteServicesMessage(error, qsvc::SystemMessage(error));
  svcbase::LogWrite(Utf8(text) + "\n");
  if (showError_) showError_(text);
}

}  // namespace svcshellview
