// The services view's Reconfigure, by the kind of the first selected component, and its
// instance commands: a new instance of an agent or Java application, several of a
// multi-instance product, and the removal of instances.
#include <QTreeWidgetItem>

#include "qgui/strings.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_dialog_models.h"
#include "svcagents/agent_object.h"
#include "svcagents/java_app_object.h"
#include "svcagentsview/agent_small_dialogs.h"
#include "svcbase/config_app.h"
#include "svcbase/help_server.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svcbrowser/browser_object.h"
#include "svccomponents/component_hooks_filler.h"
#include "svcshell/multi_instance.h"
#include "svcshellview/services_view.h"
#include "svcsrvdialogsview/orbitane_agent_dialog.h"
#include "view_texts.h"

namespace svcshellview {

namespace {

constexpr int kInstancePrompt = 6327;  // "Instance Name:"
constexpr int kOutOfMemory = 6094;     // "Out of memory"
constexpr int kRemoveCaption = 6092;   // "Remove "
constexpr int kRemoveQuestion = 6093;  // the instance will be unconfigured and removed
// Compared for equality in CreateInstanceOf, so a release of 121 gets the ordinary name dialog.
constexpr int kOrbitaneRelease = 120;
// Blank and dot, and the path separators: instance names become file and service names.
constexpr char kInstanceForbidden[] = " ./\\";

using svccomponents::ComponentPointer;

// Dialog 109 for the instance name of the component: true with the name after OK.
bool AskInstanceName(const CServiceConfigObject& component, QWidget* parent, std::string* name) {
  svcagents::CNewInstanceModel model(component.GetDescription(), ViewText(kInstancePrompt));
  // The forbidden characters are set on the model before the dialog is built on it.
  model.forbidden = kInstanceForbidden;
  svcagentsview::CNewInstanceDlg dialog(model, svcbase::TheConfigApp().silentMode, parent);
  // On a cancel the caller's string is left untouched.
  if (dialog.exec() != QDialog::Accepted) return false;
  *name = model.Name();
  return true;
}

}  // namespace

// Sets the state of every row, so earlier selections are cleared as well. OnAgentReconfigure calls
// it before the configure commands, which take no row argument.
void CRZDView::SelectOnlyRow(int row) {
  for (int other = 0; other < ItemCount(); ++other) topLevelItem(other)->setSelected(other == row);
}

void CRZDView::OnAgentReconfigure() {
  svcbase::MethodTrace trace("CRZDView::OnAgentReconfigure");
  svcbase::CQvrConfigApp& app = svcbase::TheConfigApp();
  // This flag belongs to the application object, not the view, and stays set while the dialogs and
  // configure steps below run. It is cleared on the last line, so a new branch must not return
  // early.
  app.reconfigure = true;
  // Unlike FirstSelectedRow, this stops at the first selected row even if it has no component, and
  // then nothing is reconfigured. With no selection row ends equal to ItemCount().
  int row = 0;
  while (row < ItemCount() && !IsRowSelected(row)) ++row;
  CServiceConfigObject* component = RowComponent(row);
  if (component != nullptr) {
    if (svcshell::IsQEB(*component)) {
      if (auto* application = dynamic_cast<svcagents::CJavaAppObject*>(component))
        application->EditJavaParms();
      UpdateListItem(row);
    } else if (svcshell::IsQPS(*component)) {
      auto* portal = dynamic_cast<svcagents::CAgentObject*>(component);
      svcagents::CAgentConfigSettings settings;
      // The stored portal defaults fill the settings before the connection step, and are stored
      // again only once Configure has succeeded.
      settings.RetrievePortalDefaults();
      if (portal != nullptr && RunPortalConnection(*portal, settings)) {
        const std::string code = portal->GetProductCode();
        // The preconfig call point runs before Configure whatever its outcome; postconfig runs
        // only after success. Neither runs if the connection step is declined.
        CallPoint("preconfig", "PORTAVA", code);
        if (portal->Configure(settings, ConfigureWindow())) {
          settings.StorePortalDefaults();
          UpdateListItem(row);
          CallPoint("postconfig", "PORTAVA", code);
        }
      }
    } else if (svcshell::IsQZJ(*component)) {
      SelectOnlyRow(row);
      OnActionsConfigure();
    } else if (svcshell::IsQJN(*component)) {
      if (auto* client = dynamic_cast<svcbrowser::CBrowserObject*>(component))
        client->EditParameters();
      UpdateListItem(row);
    } else {
      // The portal is looked up because the confirmation below takes it into account. When the
      // list has none, a null pointer is passed in place of its view.
      CServiceConfigObject* portal = FindComponentInList("QPS");
      const svcbase::ComponentView view = svccomponents::ViewOf(*component);
      svcbase::ComponentView portalView;
      if (portal != nullptr) portalView = svccomponents::ViewOf(*portal);
      auto ask = [this](int number) {
        return Ask(QString(), qgui::LoadString(number), QMessageBox::Question,
                   QMessageBox::Yes | QMessageBox::No);
      };
      if (svcbase::ConfirmHelpServerReconfigure(view, portal != nullptr ? &portalView : nullptr,
                                                false, ask)) {
        // For QDY the portal is stopped after the user's confirmation and before the configuration
        // starts.
        if (svcshell::IsQDY(*component)) StopPortalForHelpServer();
        const bool server = component->IsMalvoServer();
        SelectOnlyRow(row);
        // Custom configuration needs both conditions: with notStandalone_ set, an agent gets it,
        // but the monitoring server still takes the ordinary command.
        if (notStandalone_ && !server)
          OnActionsConfigureCustom();
        else
          OnActionsConfigure();
      }
    }
    UpdateCommandState();
  }
  app.reconfigure = false;
}

void CRZDView::OnCreateInstance() {
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    // The component is fetched anew on each pass, since CreateInstanceOf may have refreshed the
    // list in the pass before.
    if (component != nullptr && IsRowSelected(row) && component->SupportsInstances()) {
      CreateInstanceOf(*component);
    }
  }
}

// Tries the agent type first, then the Java application; a component of neither type is left alone
// without a message. The list is refreshed only after an instance was made, not after a cancel or
// a warning.
void CRZDView::CreateInstanceOf(CServiceConfigObject& component) {
  if (auto* agent = dynamic_cast<svcagents::CAgentObject*>(&component)) {
    std::string name;
    std::string extra;
    // This one product release asks for an agent ID and a port together. For other agents extra
    // stays empty.
    if (svcshell::HasProductCode(*agent, "QHG") &&
        svcshell::ReleaseNumberOf(*agent) == kOrbitaneRelease) {
      svcsrvdialogsview::COrbitaneAgentDlg dialog(DialogParent());
      dialog.SetForbidden(kInstanceForbidden);
      if (dialog.exec() != QDialog::Accepted) return;
      name = dialog.AgentId();
      extra = dialog.Port();
    } else if (!AskInstanceName(*agent, DialogParent(), &name)) {
      return;
    }
    // A null result is the only failure sign here, and it is shown as a name already taken. The
    // Java branch gets a status and can tell its failures apart.
    if (agent->CreateInstance(name, extra) == nullptr) {
      ShowWarning(qgui::LoadString(kNameTaken));
      return;
    }
    OnRefresh();
    return;
  }
  if (auto* application = dynamic_cast<svcagents::CJavaAppObject*>(&component)) {
    std::string name;
    if (!AskInstanceName(*application, DialogParent(), &name)) return;
    int status = svcagents::kInstanceMade;
    std::unique_ptr<svcagents::CJavaAppObject> made = application->CreateInstance(name, &status);
    if (status == svcagents::kInstanceExists) {
      ShowWarning(qgui::LoadString(kNameTaken));
    } else if (status == svcagents::kInstanceFailed) {
      ShowWarning(qgui::LoadString(kOutOfMemory));
    } else if (status != svcagents::kInstanceCancelled) {
      // The returned object is dropped before the refresh and is not added to the list here. A
      // cancelled status falls through silently.
      made.reset();
      OnRefresh();
    }
  }
}

void CRZDView::OnRemoveInstance() {
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr || !IsRowSelected(row)) continue;
    const svcshell::RowFacts facts = svcshell::FactsOf(*component);
    if (auto* agent = dynamic_cast<svcagents::CAgentObject*>(component)) {
      // An agent may go if it is a template instance, or if it has the instance mark and is not
      // inactive. One with the mark that is inactive and no template instance is skipped.
      if (!facts.templateInstance && !(facts.instanceMark && !facts.inactive)) continue;
      if (!Ask(qgui::LoadString(kRemoveCaption) + QString::fromStdString(agent->GetDescription()),
               qgui::LoadString(kRemoveQuestion), QMessageBox::Question,
               QMessageBox::Yes | QMessageBox::No))
        continue;
      ComponentPointer taken = components_.RemoveObject(agent);
      // Taking the item moves the later rows up by one, so row steps back to meet the loop's
      // increment: after row 3 is removed, the old row 4 is examined as row 3.
      delete takeTopLevelItem(row--);
      // Ownership passes to the typed pointer on the next line. Without the release two owners
      // would delete the same agent.
      taken.release();
      svcagents::DeleteInstanceFiles(std::unique_ptr<svcagents::CAgentObject>(agent));
    } else if (auto* application = dynamic_cast<svcagents::CJavaAppObject*>(component)) {
      // A Java application's instance goes without a question.
      if (!facts.instanceMark) continue;
      // Here taken keeps the ownership until the branch ends, so application stays valid while its
      // files are deleted.
      ComponentPointer taken = components_.RemoveObject(application);
      delete takeTopLevelItem(row--);
      svcagents::CJavaAppObject::DeleteInstanceFiles(*application);
    }
  }
}

void CRZDView::OnCreateMultiInstance() {
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr || !IsRowSelected(row) || !component->SupportsInstances()) continue;
    svcshell::CreateMulti(svcbase::TheConfigApp(), *component);
    // The refresh runs after each component whatever CreateMulti did, and the next pass reads the
    // rows afresh.
    OnRefresh();
  }
}

}  // namespace svcshellview
