// The services view's Start, Stop and Change Startup: the services go to the worker, Java
// applications and the browser client start here; the portal server of release 620 on
// keeps its help server; dialog 107 sets the startup type, the desktop interaction and
// the log-on account.
#include <QMetaObject>
#include <QTreeWidgetItem>

#include "qgui/strings.h"
#include "svcagents/java_app_object.h"
#include "svcbase/config_app.h"
#include "svcbase/help_server.h"
#include "svcbase/log.h"
#include "svccomponents/component_hooks_filler.h"
#include "svccomponents/startup_dialog_model.h"
#include "svccomponentsview/startup_dialogs.h"
#include "svcshellview/services_view.h"
#include "view_texts.h"

namespace svcshellview {

namespace {

constexpr int kStartingText = 6089;  // "Starting Service..."
constexpr int kStoppingText = 6091;  // "Stopping service..."
constexpr int kForText = 6240;       // "for"
// The comparison is "at or above": a portal server of release 620 needs its help server, one of
// 619 does not.
constexpr int kPortalHelpRelease = 620;
constexpr uint32_t kOwnProcess = 16;
// 272 is 16 plus 256: the own-process type with Windows' interactive flag added.
constexpr uint32_t kOwnProcessInteractive = 272;
constexpr char kSystemAccount[] = "LocalSystem";

}  // namespace

// False when the list holds no QPS at all, so a true result also tells the caller that looking up
// QPS gives an object.
bool CRZDView::PortalNeedsHelpServer() const {
  const CServiceConfigObject* portal = FindComponentInList("QPS");
  return portal != nullptr && svcshell::ReleaseNumberOf(*portal) >= kPortalHelpRelease;
}

// Runs once for every row launched from here, so several times in one Start if several such rows
// are selected, each time under the same timer id. It only disables the view; what follows the
// pause is up to OnTimer.
void CRZDView::StartLaunchPause() {
  timers_.SetTimer(kBrowserTimer, setup_.browserPause, [this] { OnTimer(kBrowserTimer); });
  setEnabled(false);
}

void CRZDView::OnStartService() {
  // Has to come before the loop, which reads the selection row by row and would otherwise pass
  // over the help server.
  if (PortalNeedsHelpServer() && IsComponentSelected("QPS")) SelectComponent("QDY");
  bool workerNeeded = false;
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr || !IsRowSelected(row)) continue;
    auto* application = dynamic_cast<svcagents::CJavaAppObject*>(component);
    // A Java application that is not a service is started from this thread. One that is also a
    // service falls through to the next test and goes to the worker.
    if (svcshell::HasJavaRuntimeFile(*component) && !component->IsServiceComponent()) {
      StartLaunchPause();
      if (application != nullptr) application->StartService();
    } else if (component->IsServiceComponent() || !component->IsBatchApp()) {
      if (svcshell::IsQJN(*component)) {
        StartLaunchPause();
        LaunchBrowserClient(*component);
      } else {
        // Only noted here: three selected services lead to one request after the loop, not three.
        workerNeeded = true;
      }
    } else if (application != nullptr) {
      // A batch application that is no service gets no launch pause.
      application->StartService();
    }
  }
  if (workerNeeded) HandOff(svccomponents::kRequestStart, kStartingText, 0);
  // The launcher closes once the request is on its way.
  if (setup_.launcherMode && setup_.mainWindow != nullptr)
    QMetaObject::invokeMethod(setup_.mainWindow, &QWidget::close, Qt::QueuedConnection);
}

void CRZDView::OnStopService() {
  // Applies only when the help server would be stopped under a portal server that keeps running.
  // With QDY and QPS both selected, neither is held back.
  if (PortalNeedsHelpServer() && IsComponentSelected("QDY") && !IsComponentSelected("QPS") &&
      IsComponentStarted("QPS")) {
    // Deselected before the hand-off, so that the stop request no longer finds the help server
    // selected.
    DeselectComponent("QDY");
    // The warning and its log lines.
    svcbase::CanStopHelpServer(svccomponents::ViewOf(*FindComponentInList("QDY")),
                               {svccomponents::ViewOf(*FindComponentInList("QPS"))}, false,
                               [this](int number) { ShowWarning(qgui::LoadString(number)); });
  }
  // Posted even when nothing is left selected: the worker stops what still is.
  HandOff(svccomponents::kRequestStop, kStoppingText, 0);
}

void CRZDView::OnActionsChangeStartup() {
  svcbase::LogWrite("Entering CRZDView::OnActionsChangeStartup\n");
  int selectedRows = 0;
  // -1 stands for no common startup type. It remains when no row is selected and is set again
  // below for several.
  long startType = -1;
  bool interactive = false;
  std::string title;
  CServiceConfigObject* last = nullptr;
  for (int row = 0; row < ItemCount(); ++row) {
    CServiceConfigObject* component = RowComponent(row);
    if (component == nullptr || !IsRowSelected(row)) continue;
    ++selectedRows;
    // Each selected row overwrites the values of the one before. With several rows the title and
    // startup type are replaced afterwards, while the interactive flag and the account shown are
    // those of the last row.
    startType = component->GetStartupType();
    interactive = component->IsInteractive();
    title = ViewText(kForText) + " " + component->GetDescription();
    svcbase::LogWrite("CRZDView::OnActionsChangeStartup prod=" + title + "\n");
    last = component;
  }
  // No selected row counts as single too, but then last is null and the dialog is never shown.
  const bool single = selectedRows < 2;
  if (!single) {
    title = ViewText(kMultiSelectTitle);
    startType = -1;
  }
  std::string current;
  if (last != nullptr && !svcbase::TheConfigApp().IsWindows9x()) {
    last->GetStartupAccount(&current);
    svcbase::LogWrite("CRZDView::OnActionsChangeStartup retrieved startup account=" + current +
                      "\n");
  }
  svccomponents::CStartupModel model(static_cast<int>(startType), single, interactive, title,
                                     current);
  svccomponentsview::CStartupDialog dialog(model, DialogParent());
  if (last != nullptr && dialog.exec() == QDialog::Accepted) {
    const svccomponents::StartupResult& result = dialog.Result();
    const uint32_t serviceType = result.interact ? kOwnProcessInteractive : kOwnProcess;
    svcbase::LogWrite("CRZDView::OnActionsChangeStartup retrieved account=" + result.account +
                      " szAccount=" + current + "\n");
    for (int row = 0; row < ItemCount(); ++row) {
      CServiceConfigObject* component = RowComponent(row);
      if (component == nullptr || !IsRowSelected(row)) continue;
      component->SetStartup(static_cast<uint32_t>(result.startType));
      // The interactive flag is dropped before the account changes, because Windows allows it only
      // for services under LocalSystem. With several rows the service type stays as it is.
      if (single && !result.interact) component->SetServiceType(serviceType);
      // An untouched password field keeps the service's password: no password goes on.
      const std::string* password = result.password ? &*result.password : nullptr;
      // A new account is always written. With the same account, a write happens only for a typed
      // password on an account other than LocalSystem, so accepting the dialog untouched leaves
      // the log-on data alone.
      if (result.account != current)
        component->SetStartupAccount(result.account, password);
      else if (result.account != kSystemAccount && password != nullptr)
        component->SetStartupAccount(result.account, password);
      // An interactive service runs under the system account, set just before.
      if (single && result.interact) component->SetServiceType(serviceType);
      UpdateListItem(row);
    }
  }
  svcbase::LogWrite("Leaving CRZDView::OnActionsChangeStartup\n");
}

}  // namespace svcshellview
