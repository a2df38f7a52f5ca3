// The services view's editing commands: the startup parameters (dialog 125), the ENV files
// in the text editor after the choice of dialog 138, the local variable overrides (dialog
// 119) with the component configured again, and the event console's configuration and
// mapping files; with the pieces the trace parameters command shares.
#include <QTreeWidgetItem>

#include "program_files.h"
#include "qfn/path.h"
#include "qgui/dialog.h"
#include "qgui/message_box.h"
#include "qgui/strings.h"
#include "qgui/timers.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcagents/configure_ui.h"
#include "svcagents/java_app_object.h"
#include "svcagents/program_runner.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/malvo_config_settings.h"
#include "svcbrowser/browser_object.h"
#include "svcframe/override_local_dialog.h"
#include "svcmalvo/malvo_object.h"
#include "svcportalcfgview/small_dialogs.h"
#include "svcshellview/services_view.h"
#include "view_texts.h"

namespace svcshellview {

namespace {

// These are string table numbers. kRecycleQuestion, kMissingFile and kStopForVariables are shown
// as messages, and kMappingFilter is the file filter of the open dialog.
constexpr int kRecycleQuestion = 6010;
constexpr int kMissingFile = 6095;
constexpr int kStopForVariables = 6096;
constexpr int kMappingFilter = 6330;
constexpr char kMessageEditorControl[] = "qnbmsged.control";

// The result carries no trailing slash, so callers add their own: "/opt/cfg/a.env" gives
// "/opt/cfg". A bare file name gives an empty string.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A component that has a Java runtime file but is also a service component does not count here, so
// OnEditVariables sends it on to the later branches.
bool IsJavaApplication(const CServiceConfigObject& component) {
  return svcshell::HasJavaRuntimeFile(component) && !component.IsServiceComponent();
}

// The file of the message editor tool beside its ENV file.
std::string MessageEditorFile(const CServiceConfigObject& component, const char* name) {
  return DirectoryOf(qfn::NativePath(component.GetEnvFile())) + "/" + name;
}

}  // namespace

// Rows without a component are passed over even when selected. Callers hand the -1 of an empty
// selection straight to RowComponent and test what comes back for null.
int CRZDView::FirstSelectedRow() const {
  for (int row = 0; row < ItemCount(); ++row)
    if (RowComponent(row) != nullptr && IsRowSelected(row)) return row;
  return -1;
}

// kNoChoice means there was no list to choose from, and kCancelled that the user backed out.
// kChosen only says that the command may go on: the component's file can still be the one it had
// before.
CRZDView::EnvFileChoice CRZDView::ChooseEnvFile(CServiceConfigObject& component) {
  const std::vector<std::string>& names = component.GetEnvFileList();
  if (names.empty()) return EnvFileChoice::kNoChoice;
  svcportalcfgview::CSelectEnvFileDlg dialog(names, ViewText(kSelectEnvFileTitle), DialogParent());
  if (dialog.exec() != QDialog::Accepted) return EnvFileChoice::kCancelled;
  const std::string current = qfn::NativePath(component.GetEnvFile());
  const std::string name = dialog.SelectedKey();
  // An empty path stays empty; OK without a choice keeps the file it has.
  if (current.empty() || name.empty()) return EnvFileChoice::kChosen;
  std::string directory = DirectoryOf(current);
  // The size test keeps the unsigned subtraction from wrapping on a short directory. With
  // "/opt/cfg/./a.env" the directory is first "/opt/cfg/." and is cut to "/opt/cfg", so the new
  // path is built without the dot segment.
  if (directory.size() >= 2 && directory.compare(directory.size() - 2, 2, "/.") == 0)
    directory.resize(directory.size() - 2);
  // The names come from the descriptor, which may arrive from the monitoring server: one
  // that leads out of the ENV file's directory is refused.
  if (!qfn::ResolveUnder(qfn::NativePath(name), directory, nullptr)) {
    svcbase::LogWrite("ENV file \"" + name + "\" lies outside " + directory + ": not chosen\n");
    // A refused name is not a cancel: the caller carries on and opens the ENV file the component
    // already had.
    return EnvFileChoice::kChosen;
  }
  component.SetEnvFile(directory + "/" + qfn::NativePath(name));
  return EnvFileChoice::kChosen;
}

// True means the file was there and the editor was called, not that anything was changed. Callers
// use it to decide whether a recycle is worth offering; after false the user has already seen the
// warning.
bool CRZDView::EditExistingFile(const std::string& path) {
  if (!IsRegularFile(path)) {
    ShowWarning(ViewTextWith(kMissingFile, path));
    return false;
  }
  // The editor's failure to start is not reported: the command goes on as after it.
  svcagents::EditFileWithNotepad(path, true, ConfigureWindow().ProgramWait());
  return true;
}

void CRZDView::OfferRecycle(const CServiceConfigObject& component) {
  // A recycle already on the worker takes every selected row: a second is not handed off.
  if (!component.IsStarted() || busy_.load()) return;
  // No is the default button, so pressing Enter does not interrupt a running service.
  const QMessageBox::StandardButton answer =
      qgui::ShowMessage(nullptr, QString::fromStdString(component.GetDescription()),
                        qgui::LoadString(kRecycleQuestion), QMessageBox::Question,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  // OnRecycle takes no component. The caption names one component, but a Yes applies to the
  // selection.
  if (answer == QMessageBox::Yes) OnRecycle();
}

// Cancelling the dialog skips just that component and the loop goes on to the next selected row,
// unlike OnEditEnvFile, where a cancel ends the whole command.
void CRZDView::OnChangeStartupParms() {
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr || !IsRowSelected(row) || !component->HasStartParameters()) continue;
    // The dialog edits this copy, so a cancel leaves the component's own parameters as they were.
    std::string parameters = component->GetStartUpParms();
    if (!ConfigureWindow().AskStartUpParms(component->GetDescription(), &parameters)) continue;
    // A failed write is logged without a message box, and the remaining rows still get their turn.
    if (!component->SetStartUpParms(parameters))
      svcbase::LogWrite("CRZDView::OnChangeStartupParms: the startup parameters of " +
                        component->GetINIFile() + " were not written\n");
  }
}

void CRZDView::OnEditEnvFile() {
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr || !IsRowSelected(row)) continue;
    // A cancel gives up the remaining selected rows too. Components without a list come back as
    // kNoChoice and go on with their one ENV file.
    if (ChooseEnvFile(*component) == EnvFileChoice::kCancelled) return;
    // The path is read after the choice, because ChooseEnvFile may just have set another ENV file.
    // For QNB the control file in the same directory is edited instead: "/opt/cfg/a.env" leads to
    // "/opt/cfg/qnbmsged.control".
    const std::string file = svcshell::IsQNB(*component)
                                 ? MessageEditorFile(*component, kMessageEditorControl)
                                 : qfn::NativePath(component->GetEnvFile());
    if (!EditExistingFile(file)) continue;
    OfferRecycle(*component);
    // The check follows the edit whether or not the recycle was accepted, and only for a component
    // that is a CMalvoObject.
    if (auto* server = dynamic_cast<svcmalvo::CMalvoObject*>(component)) server->CheckENVFile();
  }
}

// Works on the first selected row alone. The Java and QJN branches come before the stop question
// because they return without stopping anything; the QNB branch and the override dialog are
// reached only after a started service has been through that question.
void CRZDView::OnEditVariables() {
  const int row = FirstSelectedRow();
  CServiceConfigObject* component = RowComponent(row);
  if (component == nullptr) return;
  if (IsJavaApplication(*component)) {
    auto* application = dynamic_cast<svcagents::CJavaAppObject*>(component);
    if (application == nullptr) return;
    // QEB has its Java parameters edited and its row redrawn; other Java applications get the
    // environment editor and no row update.
    if (svcshell::IsQEB(*application)) {
      application->EditJavaParms();
      UpdateListItem(row);
    } else {
      application->EditEnvironment();
    }
    return;
  }
  if (svcshell::IsQJN(*component)) {
    if (auto* client = dynamic_cast<svcbrowser::CBrowserObject*>(component))
      client->EditParameters();
    UpdateListItem(row);
    return;
  }
  if (component->IsStarted()) {
    const QMessageBox::StandardButton answer =
        qgui::ShowMessage(DialogParent(), QString::fromStdString(component->GetDescription()),
                          qgui::LoadString(kStopForVariables), QMessageBox::Question,
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    // The wait cursor lasts to the end of this block, so it is gone before the editor or the
    // override dialog opens.
    qgui::WaitCursor wait;
    component->StopService();
    UpdateListItem(row);
  }
  if (svcshell::IsQNB(*component)) {
    EditExistingFile(MessageEditorFile(*component, kMessageEditorControl));
    return;
  }
  auto* server = dynamic_cast<svcmalvo::CMalvoObject*>(component);
  auto* agent = dynamic_cast<svcagents::CAgentObject*>(component);
  // The current settings are read before the overrides change and are handed back to Configure
  // unchanged afterwards. A component that is neither server nor agent gets its overrides written
  // but no Configure call.
  svcbase::CMalvoConfigSettings serverSettings;
  svcagents::CAgentConfigSettings agentSettings;
  if (server != nullptr)
    server->GetConfigurationSettings(&serverSettings);
  else if (agent != nullptr)
    agent->GetConfigurationSettings(&agentSettings);
  svccomponents::VariableMap overrides, local;
  component->ReadLocalSettings(&overrides, &local);
  svcframe::COverrideLocalDlg dialog(QString::fromStdString(component->GetDescription()), overrides,
                                     0, svcbase::TheConfigApp().dialogs, DialogParent());
  // The local variables are only offered for picking; the overrides map alone is written back
  // after OK.
  dialog.SetOfferedVariables(&local);
  if (dialog.exec() != QDialog::Accepted) return;
  // Returning here keeps Configure from running when the overrides did not reach the file.
  if (!component->WriteOverrideSettings(overrides)) {
    svcbase::LogWrite("CRZDView::OnEditVariables: the overrides of " + component->GetINIFile() +
                      " were not written\n");
    return;
  }
  // The stopped service is configured again with its settings; it is not restarted.
  if (server != nullptr)
    server->Configure(serverSettings);
  else if (agent != nullptr)
    agent->Configure(agentSettings, ConfigureWindow());
  UpdateListItem(row);
}

void CRZDView::OnEditOvxConfig() {
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr || !IsRowSelected(row)) continue;
    // A missing configuration file has already been reported by EditExistingFile, and no recycle
    // is offered for it.
    if (EditExistingFile(qfn::NativePath(component->GetEvantraFile()))) OfferRecycle(*component);
  }
}

void CRZDView::OnEditEvantraMapping() {
  // The handler surrounds the whole loop, so an exception on one row also drops the selected rows
  // after it.
  try {
    for (int row = 0; row < ItemCount(); ++row) {
      CServiceConfigObject* component = RowComponent(row);
      if (component == nullptr || !IsRowSelected(row)) continue;
      // The server's dialog opens in the directory of its configuration file.
      const QString start =
          component->IsMalvoServer()
              ? QString::fromStdString(DirectoryOf(qfn::NativePath(component->GetEvantraFile())))
              : QString();
      const QString chosen =
          qgui::AskOpenFileName(this, QString(), qgui::LoadString(kMappingFilter), start);
      // Cancelling the file dialog gives an empty name, which skips this row but not the next
      // ones. No recycle is offered after a mapping file is edited.
      if (!chosen.isEmpty()) EditExistingFile(chosen.toStdString());
    }
  } catch (...) {
    svcbase::LogWrite("CRZDView::OnEditEvantraMapping: ended by an exception\n");
  }
}

}  // namespace svcshellview
