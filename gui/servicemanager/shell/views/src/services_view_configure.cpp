// The services view's configure commands: Configure by the kind of each selected
// component, Configure Advanced over dialog 131 (or 146 for the portal server), the agents'
// stored defaults, Unconfigure, and the call points of the installer around each
// configuration.
#include <QApplication>
#include <QTreeWidgetItem>

#include "qgui/strings.h"
#include "qgui/timers.h"
#include "svcagentconnview/agent_server_connection_dialog.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcagents/agent_password_cipher.h"
#include "svcagents/java_app_object.h"
#include "svcagents/process_prompts.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/malvo_config_settings.h"
#include "svcbase/method_trace.h"
#include "svcconnectview/halvex_config_dialog.h"
#include "svcframe/catalogue_text.h"
#include "svcframe/reboot_dialog.h"
#include "svcmalvo/malvo_object.h"
#include "svcshellview/services_view.h"
#include "view_texts.h"
#include "window_configure_ui.h"

namespace svcshellview {

namespace {

constexpr int kDefaultsTitle = 6015;   // "Configuration Defaults for Connecting to a HALVEX"
constexpr int kAdvancedTitle = 6016;   // "Agent Advanced Configuration"
constexpr int kDefaultsNote = 6088;    // what the agents' defaults are for
constexpr int kUnconfigureAsk = 6014;  // "Do you want the following service(s) unconfigured?"

bool IsJavaApplication(const CServiceConfigObject& component) {
  return svcshell::HasJavaRuntimeFile(component) && !component.IsServiceComponent();
}

// The product codes whose agents keep history, which dialog 131 passes on to dialog 104.
bool KeepsHistory(const CServiceConfigObject& component) {
  return svcshell::HasProductCode(component, "QFW") || svcshell::HasProductCode(component, "QYS");
}

}  // namespace

svcagents::ConfigureUi& CRZDView::ConfigureWindow() {
  if (configureWindow_ == nullptr) configureWindow_ = std::make_unique<WindowConfigureUi>(this);
  return *configureWindow_;
}

void CRZDView::CallPoint(const char* callType, const char* kind, std::string productCode) {
  // The application adds its message-stop and silent flags.
  svcbase::CallPointUi ui;
  ui.loadString = [](int number) { return qgui::LoadString(number).toStdString(); };
  ui.keepPainting = [] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  svcbase::TheConfigApp().ProcessCallPoint(callType, kind, &productCode, ui);
}

bool CRZDView::RunPortalConnection(svcagents::CAgentObject& portal,
                                   svcagents::CAgentConfigSettings& settings) {
  svcbase::DialogRequest request;
  request.parent = DialogParent();
  request.name = portal.DescriptorDirectory();
  request.value = ViewText(kPortalTitle);
  request.settings = &settings;
  request.component = &portal;
  return svcbase::TheConfigApp().dialogs.Run(svcbase::DialogLaunchers::kPortavaConnectionDialog,
                                             request) == svcbase::DialogAnswer::kOk;
}

bool CRZDView::ConfigureMalvo(svcbase::CMalvoConfigSettings& settings,
                              svcmalvo::CMalvoObject& server) {
  svcagents::AgentPasswordCipher cipher;
  svcconnectview::CHalvexConfigDlg dialog(
      settings, svcconnect::HalvexConfigInputs::FromServer(server), cipher,
      svcbase::TheConfigApp().dialogs, svcbase::TheConfigApp().silentMode, DialogParent());
  return dialog.exec() == QDialog::Accepted;
}

void CRZDView::OnActionsConfigure() {
  svcbase::MethodTrace trace("CRZDView::OnActionsConfigure");
  qgui::WaitCursor wait;
  svcagents::CAgentConfigSettings agentSettings;
  svcbase::CMalvoConfigSettings serverSettings;
  // Each row is judged on its own: a failed one is unconfigured, the next one is
  // configured and kept.
  bool anyFailed = false;
  int lastRow = 0;
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr || !IsRowSelected(row)) continue;
    const std::string code = component->GetProductCode();
    bool result = true;
    if (auto* server = dynamic_cast<svcmalvo::CMalvoObject*>(component)) {
      server->GetConfigurationSettings(&serverSettings);
      if (ConfigureMalvo(serverSettings, *server)) {
        qgui::WaitCursor busy;
        trace.Log("preconfig HALVEX PC(" + code + ")");
        CallPoint("preconfig", "HALVEX", code);
        result = server->Configure(serverSettings);
        if (result) {
          serverSettings.SaveDefaults();
          trace.Log("postconfig HALVEX PC(" + code + ")");
          CallPoint("postconfig", "HALVEX", code);
        }
      }
    } else if (component->IsTemplate()) {
      if (auto* templateAgent = dynamic_cast<svcagents::CAgentObject*>(component)) {
        agentSettings.RetrieveAgentDefaults();
        NewObjectFromTemplate(*templateAgent, agentSettings);
      }
    } else if (svcshell::IsQPS(*component)) {
      // The portal server ends the command: the later rows are not visited.
      auto* portal = dynamic_cast<svcagents::CAgentObject*>(component);
      svcagents::CAgentConfigSettings portalSettings;
      portalSettings.RetrievePortalDefaults();
      if (portal != nullptr && RunPortalConnection(*portal, portalSettings)) {
        trace.Log("preconfig PORTAVA PC(" + code + ")");
        CallPoint("preconfig", "PORTAVA", code);
        if (portal->Configure(portalSettings, ConfigureWindow())) {
          portalSettings.StorePortalDefaults();
          trace.Log("postconfig PORTAVA PC(" + code + ")");
          CallPoint("postconfig", "PORTAVA", code);
          OnRefresh();
        }
      }
      return;
    } else if (IsJavaApplication(*component)) {
      if (auto* application = dynamic_cast<svcagents::CJavaAppObject*>(component))
        application->EditJavaParms();
      UpdateListItem(row);
      return;
    } else if (auto* agent = dynamic_cast<svcagents::CAgentObject*>(component)) {
      qgui::WaitCursor busy;
      svcagents::ProcessPrompts(ConfigureWindow())
          .IssuePrePrompts(agent->GetINIFile(), agent->GetDescription());
      agentSettings.RetrieveAgentDefaults();
      trace.Log("preconfig Agent PC(" + code + ")");
      CallPoint("preconfig", "BRYNAX", code);
      result = agent->Configure(agentSettings, ConfigureWindow());
      if (result) {
        trace.Log("postconfig Agent PC(" + code + ")");
        CallPoint("postconfig", "BRYNAX", code);
      }
    } else {
      continue;
    }
    if (!result) {
      anyFailed = true;
      component->UnconfigureInstance();
    }
    lastRow = row;
  }

  // Every row: a configuration that changed a watched system variable asks for a reboot.
  std::vector<std::string> reasons;
  bool reboot = false;
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr || !component->SystemVariableChanged()) continue;
    reboot = true;
    for (size_t index = 0; index < component->MismatchCount(); ++index)
      component->GetCompareSystemVarValues(component->GetMismatchVariable(index), &reasons);
  }
  OnRefresh();
  if (anyFailed && ItemCount() < lastRow) lastRow = 0;
  if (QTreeWidgetItem* item = topLevelItem(lastRow)) item->setSelected(true);
  UpdateCommandState();
  if (reboot) svcframe::ShowRebootDialog(svcbase::TheConfigApp().dialogs, reasons);
}

void CRZDView::OnActionsConfigureCustom() {
  svcbase::MethodTrace trace("CRZDView::OnActionsConfigureCustom");
  svcagents::CAgentConfigSettings settings;
  std::string title;
  bool history = false;
  int selectedRows = 0;
  CServiceConfigObject* last = nullptr;
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr || !IsRowSelected(row)) continue;
    auto* agent = dynamic_cast<svcagents::CAgentObject*>(component);
    if (++selectedRows == 1) {
      if (agent != nullptr) agent->GetConfigurationSettings(&settings);
      title = component->GetDescription();
      history = KeepsHistory(*component);
    }
    svcagents::ProcessPrompts(ConfigureWindow())
        .IssuePrePrompts(component->GetINIFile(), component->GetDescription());
    last = component;
  }
  if (last == nullptr) return;
  if (selectedRows > 1) title = ViewText(kMultiSelectTitle);
  title += " : " + ViewText(kAdvancedTitle);

  if (svcshell::IsQPS(*last)) {
    auto* portal = dynamic_cast<svcagents::CAgentObject*>(last);
    svcagents::CAgentConfigSettings portalSettings;
    portalSettings.RetrievePortalDefaults();
    if (portal == nullptr || !RunPortalConnection(*portal, portalSettings)) return;
    const std::string code = portal->GetProductCode();
    CallPoint("preconfig", "PORTAVA", code);
    if (portal->Configure(portalSettings, ConfigureWindow())) {
      portalSettings.StorePortalDefaults();
      OnRefresh();
      CallPoint("postconfig", "PORTAVA", code);
    }
    return;
  }
  // The help server is configured with the stored settings of the first row, unasked.
  if (!svcshell::IsQDY(*last)) {
    svcagentconnview::CAgentConnectionDlg dialog(
        false, title, settings, history, true, svcbase::TheConfigApp().dialogs, setup_.natHandlers,
        svcbase::TheConfigApp().silentMode, DialogParent());
    if (dialog.exec() != QDialog::Accepted) return;
  }

  qgui::WaitCursor wait;
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr || !IsRowSelected(row)) continue;
    auto* agent = dynamic_cast<svcagents::CAgentObject*>(component);
    if (agent == nullptr) continue;
    if (component->IsTemplate()) {
      NewObjectFromTemplate(*agent, settings);
      OnRefresh();
      continue;
    }
    const char* kind = component->GetProductCode() == "QHB" ? "HALVEX" : "BRYNAX";
    const std::string code = component->GetProductCode();
    CallPoint("preconfig", kind, code);
    if (agent->Configure(settings, ConfigureWindow())) {
      CallPoint("postconfig", kind, code);
    } else {
      ShowWarning(svcframe::CatalogueText("QMXCF8037E"));
    }
    if (component->IsInactive())
      OnRefresh();
    else
      UpdateListItem(row);
  }
  UpdateCommandState();
}

void CRZDView::OnSetAgentDefaults() {
  if (!Ask(QString(), qgui::LoadString(kDefaultsNote), QMessageBox::Information,
           QMessageBox::Ok | QMessageBox::Cancel))
    return;
  svcagents::CAgentConfigSettings settings;
  settings.RetrieveAgentDefaults();
  svcagentconnview::CAgentConnectionDlg dialog(
      true, ViewText(kDefaultsTitle), settings, false, true, svcbase::TheConfigApp().dialogs,
      setup_.natHandlers, svcbase::TheConfigApp().silentMode, DialogParent());
  if (dialog.exec() == QDialog::Accepted) settings.StoreAgentDefaults();
}

void CRZDView::OnUnconfigure() {
  std::string names;
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component != nullptr && IsRowSelected(row) && component->HasService())
      names += "\n" + component->GetDescription();
  }
  const QString question = qgui::LoadString(kUnconfigureAsk)
                               .replace(QStringLiteral("%1"), QString::fromStdString(names));
  if (!Ask(QString(), question, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No)) return;
  {
    qgui::WaitCursor wait;
    for (int row = 0; row < ItemCount(); ++row) {
      CServiceConfigObject* component = RowComponent(row);
      if (component == nullptr || !IsRowSelected(row) || !component->HasService()) continue;
      component->UnconfigureInstance();
      UpdateListItem(row);
    }
  }
  UpdateCommandState();
}

}  // namespace svcshellview
