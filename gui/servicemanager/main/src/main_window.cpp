#include "svcpanel/main_window.h"

#include "qgui/strings.h"
#include "svcbrowserview/configure_browser_dialog.h"
#include "svccomponents/service_operations.h"
#include "svcframe/application_commands.h"
#include "svcframe/busy_cancel.h"
#include "svcframe/child_frame.h"
#include "svcframe/file_new.h"
#include "svcjavaview/app_instance_launch.h"
#include "svcnatview/nat_dialog_launchers.h"
#include "svcpanel/batch_dialogs.h"
#include "svcseed/seed_support.h"
#include "svcshell/app_state.h"
#include "svcshellview/remote_machine_doc.h"
#include "svcshellview/view_commands.h"
#include "svctransferview/transfer_window.h"

namespace svcpanel {

namespace {

const QString kServicesTemplate = QStringLiteral("Services");

}  // namespace

WindowDialogs WindowComponentDialogs(std::function<QWidget*()> parent) {
  WindowDialogs dialogs;
  dialogs.javaAppInstance = [parent](svcagents::InstanceDialogRequest& request) {
    return svcjavaview::AppInstanceDialog(parent ? parent() : nullptr)(request);
  };
  dialogs.browserClient = svcbrowserview::RunBrowserDialog;
  return dialogs;
}

MainWindow::MainWindow(svcbase::CQvrConfigApp& app, const svcshell::StartUp& next,
                       const svccomponents::ComponentConstructors& table, std::string programPath)
    : app_(app),
      launcherMode_(next.launcherMode),
      table_(table),
      programPath_(std::move(programPath)),
      frame_(std::make_unique<svcframe::CMainFrame>(
          [this] { return view_ != nullptr && view_->NotStandalone(); })) {
  svcframe::CMainFrame& frame = *frame_;
  // The view's commands (menus 111 and 113, the tool bar) act on the active view.
  svcshellview::InstallViewCommands(frame);
  svccomponents::IsUserAdministrator();
  // The local computer's services view, maximised in its child frame.
  frame.AddTemplate({kServicesTemplate,
                     [this] {
                       view_ = new svcshellview::CRZDView(ViewSetup());
                       return view_;
                     },
                     svcframe::CChildFrame::Create});
  // The remote machines' documents, the application's commands and Ctrl+C's cancel.
  svcshellview::InstallRemoteView(frame, [this] { return ViewSetup(); });
  svcframe::AddApplicationCommands(&frame, {kServicesTemplate, programPath_,
                                            [this](std::unique_ptr<svcbase::CQvrConfigDoc> opened) {
                                              newDocuments_.push_back(std::move(opened));
                                              if (view_ != nullptr) view_->OnInitialUpdate();
                                            }});
  svcframe::InstallBusyCancel();
}

MainWindow::~MainWindow() = default;

svcshellview::ServicesViewSetup MainWindow::ViewSetup() {
  svcframe::CMainFrame& frame = *frame_;
  svcshellview::ServicesViewSetup setup;
  setup.document = &document_;
  setup.constructors = table_;
  setup.programDirectory = svcbase::GetModuleDirectory(programPath_);
  setup.launcherMode = launcherMode_;
  setup.commands = &frame.commands();
  setup.mainWindow = &frame;
  setup.groups = svccomponents::TheUserGroups();
  setup.setBusy = [&frame](bool busy, const QString& text) { frame.SetBusy(busy, text); };
  setup.busyFlag = &frame.BusyFlag();
  setup.transferSupportFiles = [&frame](const std::string& directory) {
    svctransferview::TransferSupportFiles(&frame, directory);
  };
  setup.natHandlers = svcnatview::MakeNatSettingsHandlers(app_.dialogs);
  // Application support from the view: the seeding's boxes and dialogs in the window,
  // another computer's connection from dialog 137.
  setup.support = svcseed::MakeApplicationSupport(
      {WindowSeedUi(), svcseed::LauncherConnection(app_.dialogs), {}});
  return setup;
}

void MainWindow::Show() {
  svcframe::CMainFrame& frame = *frame_;
  frame.setWindowTitle(svcbase::IsMonitoringServerMode()
                           ? qgui::LoadString(svcframe::kHalvexTitleString)
                           : QString());
  frame.show();
  if (svcframe::OnFileNew(&frame, kServicesTemplate, &document_, programPath_) != nullptr &&
      view_ != nullptr)
    view_->OnInitialUpdate();
  svcshell::MoveHostNameToInterfaceList();
}

}  // namespace svcpanel
