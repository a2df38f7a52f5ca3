// The services view's commands over the monitoring server and the portal server as a
// whole: the Halvex mode switch with its stand-alone file, the portal data source's
// programs beside the program, the SOAP server's hubs and the portal's interfaces.
#include <fcntl.h>
#include <unistd.h>

#include <QHeaderView>
#include <QTreeWidgetItem>

#include "program_files.h"
#include "qgui/message_box.h"
#include "qgui/strings.h"
#include "svcbase/config_app.h"
#include "svcbase/malvo_config_settings.h"
#include "svccltdialogs/choose_database.h"
#include "svccltdialogsview/choose_database_dialog.h"
#include "svchubsview/soap_hubs_dialog.h"
#include "svcmalvo/malvo_object.h"
#include "svcportalsettingsview/portava_interfaces_dialog.h"
#include "svcshellview/services_view.h"

namespace svcshellview {

namespace {

constexpr int kStandaloneTitle = 57344;  // "Manage Sarvik Enterprise Monitoring Services"
constexpr int kModeQuestion = 6097;
constexpr int kModeCaption = 6098;  // "Mode Switch"
constexpr int kHalvexTitle = 6099;  // "... - HALVEX Mode"
constexpr int kDefaultsNotice = 6100;
constexpr int kRecycleQuestion = 6103;
constexpr int kPortalDataSourceRelease = 180;
// The data-source programs of the two database products.
constexpr char kMsSqlDataSource[] = "webhubdsn";
constexpr char kQuarbaseDataSource[] = "QuarbaseDataSource";

// An empty marker file; a FIFO, device or link planted there is not waited on or followed.
void CreateEmptyFile(const std::string& path) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// The HotStandby column's width; a width of 0 hides it, as the list's columns do.
void SetHotStandbyWidth(CRZDView& view, int width) {
  if (view.columnCount() <= svcshell::kColumnHotStandby) return;
  view.setColumnHidden(svcshell::kColumnHotStandby, width == 0);
  if (width > 0) view.setColumnWidth(svcshell::kColumnHotStandby, width);
}

svcmalvo::CMalvoObject* AsServer(CServiceConfigObject* component) {
  return dynamic_cast<svcmalvo::CMalvoObject*>(component);
}

}  // namespace

bool CRZDView::GetStandaloneFile() {
  standaloneFile_ = svcshell::StandaloneFile(setup_.programDirectory);
  return svcshell::IsNotStandalone(setup_.programDirectory);
}

void CRZDView::UpdateHeaderTips() {
  // The header's sections carry their tips, so they follow a column's new width; they are
  // set again from the tool texts.
  for (int column = 0; column < columnCount() && column < static_cast<int>(headerTips_.size());
       ++column)
    headerItem()->setToolTip(column, headerTips_[column]);
}

void CRZDView::OnEnableHalvexMode() {
  notStandalone_ = !notStandalone_;
  auto setTitle = [this](int number) {
    if (setup_.mainWindow != nullptr) setup_.mainWindow->setWindowTitle(qgui::LoadString(number));
  };
  if (!notStandalone_) {
    // Halvex mode switched off. A file that cannot be made is not reported: the next start
    // reads the mode from what the file system holds.
    svcbase::SetMonitoringServerMode(false);
    CreateEmptyFile(standaloneFile_);
    SetHotStandbyWidth(*this, 0);
    UpdateHeaderTips();
    setTitle(kStandaloneTitle);
  } else if (Ask(qgui::LoadString(kModeCaption), qgui::LoadString(kModeQuestion),
                 QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No)) {
    svcbase::SetMonitoringServerMode(true);
    ::unlink(standaloneFile_.c_str());
    SetHotStandbyWidth(*this, kHotStandbyWidth);
    UpdateHeaderTips();
    setTitle(kHalvexTitle);
    qgui::ShowMessage(DialogParent(), qgui::LoadString(kModeCaption),
                      qgui::LoadString(kDefaultsNotice), QMessageBox::Warning, QMessageBox::Ok,
                      QMessageBox::Ok);
    OnSetAgentDefaults();
  } else {
    notStandalone_ = false;
  }
  UpdateCommandState();
}

bool CRZDView::CanBuildPortavaDatabase() const {
  const CServiceConfigObject* portal = FindComponent("QPS");
  return portal != nullptr && svcshell::ReleaseNumberOf(*portal) >= kPortalDataSourceRelease &&
         !busy_.load();
}

void CRZDView::OnBuildPortavaDatabase() {
  const std::string msSql = ProgramFile(setup_.programDirectory, kMsSqlDataSource);
  const std::string quarbase = ProgramFile(setup_.programDirectory, kQuarbaseDataSource);
  const bool haveMsSql = IsRegularFile(msSql);
  const bool haveQuarbase = IsRegularFile(quarbase);
  std::string chosen = haveMsSql ? msSql : quarbase;
  if (haveMsSql == haveQuarbase) {
    svccltdialogsview::CChooseDatabaseDlg choice(DialogParent());
    const svcbase::DialogAnswer answer = choice.exec() == QDialog::Accepted
                                             ? svcbase::DialogAnswer::kOk
                                             : svcbase::DialogAnswer::kCancel;
    chosen = svccltdialogs::ChosenProduct(answer) == svccltdialogs::DatabaseProduct::kMsSql
                 ? msSql
                 : quarbase;
  }
  // Started by its absolute path beside the program; one that cannot start is not
  // reported.
  if (!chosen.empty()) RunTool(setup_.programDirectory, chosen);
}

bool CRZDView::CanConfigureSoapHubs() const {
  svcmalvo::CMalvoObject* server = AsServer(FindMonitoringServer());
  return server != nullptr && server->CheckSOAPDll() && !busy_.load();
}

void CRZDView::OnConfigureSoapHubs() {
  const svchubsview::ServerSettingsLookup lookup = [this](svcbase::CMalvoConfigSettings* settings) {
    svcmalvo::CMalvoObject* server = AsServer(FindMonitoringServer());
    if (server == nullptr) return false;
    server->GetConfigurationSettings(settings);
    return true;
  };
  const std::string malvoDirectory = setup_.document != nullptr ? setup_.document->directories.malvo
                                                                : svcbase::FindMalvoDirectory();
  svchubsview::CSoapHubsDlg dialog(lookup, malvoDirectory, svcbase::TheConfigApp().silentMode,
                                   this);
  if (dialog.exec() != QDialog::Accepted) return;
  SetStateOfAllRows(false);
  int row = -1;
  svcmalvo::CMalvoObject* server = AsServer(FindComponentRow("QHB", &row));
  if (server == nullptr) return;
  svcbase::CMalvoConfigSettings settings;
  server->GetConfigurationSettings(&settings);
  if (settings.GetValue(svcbase::kMalvoType) != "HUB" || !server->IsStarted()) return;
  topLevelItem(row)->setSelected(true);
  if (Ask(QString(), qgui::LoadString(kRecycleQuestion), QMessageBox::Question,
          QMessageBox::Yes | QMessageBox::No))
    OnRecycle();
}

bool CRZDView::CanConfigurePortavaInterfaces() const {
  return FindComponent("QPS") != nullptr && !busy_.load();
}

void CRZDView::OnConfigurePortavaInterfaces() {
  const CServiceConfigObject* portal = FindComponent("QPS");
  if (portal == nullptr) return;
  // The dialog saves its own result.
  svcportalsettingsview::RunPortavaInterfacesDialog(*portal, DialogParent());
}

}  // namespace svcshellview
