// The services view's utility and Java commands: the Java switch and Java parameters of
// the selected components, the network interface dialog, the support-file transfer of the
// portal server directory, and the process viewer beside the program.
#include <sys/stat.h>
#include <unistd.h>

#include <QTreeWidgetItem>

#include "program_files.h"
#include "svcagents/agent_object.h"
#include "svcagents/java_app_object.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svccomponents/set_network_model.h"
#include "svccomponentsview/set_network_dialog.h"
#include "svcshellview/services_view.h"

namespace svcshellview {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void CRZDView::OnConfigureJava() {
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr || !topLevelItem(row)->isSelected()) continue;
    if (auto* agent = dynamic_cast<svcagents::CAgentObject*>(component))
      agent->RunSwitchTool();
    else if (auto* application = dynamic_cast<svcagents::CJavaAppObject*>(component))
      application->RunSwitchTool();
  }
}

void CRZDView::OnConfigureJavaApp() {
  for (int row = 0; row < ItemCount(); ++row) {
    if (!topLevelItem(row)->isSelected()) continue;
    auto* application = dynamic_cast<svcagents::CJavaAppObject*>(RowComponent(row));
    if (application != nullptr && svcshell::HasJavaRuntimeFile(*application) &&
        !application->IsServiceComponent()) {
      application->EditJavaParms();
      UpdateListItem(row);
    }
    return;
  }
}

void CRZDView::OnSetNetworkInterface() {
  if (setup_.setNetworkInterface) {
    setup_.setNetworkInterface();
    return;
  }
  svccomponents::CSetNetworkModel model(false);
  svccomponentsview::CSetNetworkDlg dialog(model, svcbase::TheConfigApp().dialogs, false,
                                           setup_.mainWindow != nullptr ? setup_.mainWindow : this);
  dialog.exec();
}

bool CRZDView::CanFtpSupportFiles() const {
  return setup_.document != nullptr && IsDirectory(setup_.document->directories.cindrax);
}

void CRZDView::OnFtpSupportFiles() {
  if (!CanFtpSupportFiles()) return;
  if (!setup_.transferSupportFiles) {
    svcbase::LogWrite("CRZDView: support-file transfer not available yet\n");
    return;
  }
  setup_.transferSupportFiles(setup_.document->directories.cindrax);
}

std::string CRZDView::ProcessViewerPath() const {
  return ProgramFile(setup_.programDirectory, kProcessViewer);
}

bool CRZDView::CanViewRunningProcesses() const {
  const std::string path = ProcessViewerPath();
  return !path.empty() && IsExecutableFile(path);
}

void CRZDView::OnViewRunningProcesses() {
  if (!CanViewRunningProcesses()) return;
  RunTool(setup_.programDirectory, ProcessViewerPath());
}

}  // namespace svcshellview
