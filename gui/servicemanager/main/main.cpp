// svcpanel, the service manager: batch options performed one after the other, or the
// interactive window. The window system is started only for the options that open a
// dialog and for the window itself; without a display those end with a line on standard
// error and exit code 2.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "svcagents/agent_object.h"
#include "svcagents/command_line_info.h"
#include "svcagents/java_app_object.h"
#include "svcbase/config_app.h"
#include "svcbase/config_doc.h"
#include "svcbase/install_directories.h"
#include "svcbrowser/browser_object.h"
#include "svcbrowserview/configure_browser_dialog.h"
#include "svccomponents/service_operations.h"
#include "svcframe/application_commands.h"
#include "svcframe/busy_cancel.h"
#include "svcframe/file_new.h"
#include "svcframe/main_frame.h"
#include "svcjavaview/app_instance_launch.h"
#include "svcmalvo/malvo_object.h"
#include "svcnatview/nat_dialog_launchers.h"
#include "svcpanel/batch_dialogs.h"
#include "svcseed/seed_support.h"
#include "svcshell/app_state.h"
#include "svcshell/start_up.h"
#include "svcshellview/remote_machine_doc.h"
#include "svcshellview/services_view.h"
#include "svctransferview/transfer_window.h"

namespace {

constexpr int kNoDisplay = 2;

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// What the command line asks for, read from a copy (the real parse shows the help dialog
// and wipes the warehouse values of argv).
bool CommandLineNeedsWindow(int argc, char** argv) {
  std::vector<std::vector<char>> copies;
  std::vector<char*> words;
  for (int i = 0; i < argc; ++i) {
    copies.emplace_back(argv[i], argv[i] + std::char_traits<char>::length(argv[i]) + 1);
    words.push_back(copies.back().data());
  }
  svcbase::CQvrConfigApp scratch;
  svcagents::CQvrCommandLineInfo info(scratch);
  info.ParseCommandLine(argc, words.data());
  for (auto& copy : copies) std::fill(copy.begin(), copy.end(), '\0');
  return svcshell::NeedsWindow(info);
}

// The kinds of component the services view lists, the Java applications and the browser
// client with their configuration dialogs (114 and 141) over the window.
svccomponents::ComponentConstructors ViewConstructors(QWidget* window) {
  svccomponents::ComponentConstructors table;
  svcagents::FillAgentConstructors(&table);
  svcmalvo::FillMalvoConstructors(&table);
  table.javaApp = svcagents::JavaAppConstructor(svcjavaview::AppInstanceDialog(window));
  table.browserClient = svcbrowser::BrowserConstructor(svcbrowserview::RunBrowserDialog);
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<QApplication> gui;
  static int guiArgc = 1;
  static char* guiArgv[] = {argv[0], nullptr};
  if (CommandLineNeedsWindow(argc, argv)) {
    if (!HasDisplay()) {
      std::fprintf(stderr,
                   "svcpanel: this command line opens a window or dialog, and there is no "
                   "display (set DISPLAY, or QT_QPA_PLATFORM=offscreen)\n");
      return kNoDisplay;
    }
    gui = std::make_unique<QApplication>(guiArgc, guiArgv);
    svcpanel::FillBatchDialogLaunchers(svcbase::TheConfigApp());
  }
  svcshell::StartUpSetting setting;
  if (gui != nullptr) setting.seedUi = svcpanel::WindowSeedUi();
  svcshell::StartUp next = svcshell::InitInstance(svcbase::TheConfigApp(), argc, argv, setting);
  if (next.next != svcshell::StartUp::Next::kWindow || gui == nullptr) {
    svcshell::ExitInstance(svcbase::TheConfigApp());
    return next.exitCode;
  }
  // The start-up opened the program's strings (rb/svcpanel beside its directory).
  const std::string programDirectory = svcbase::GetModuleDirectory();
  svcshellview::CRZDView* view = nullptr;
  svcframe::CMainFrame frame([&view] { return view != nullptr && view->NotStandalone(); });
  // The view's commands (menus 111 and 113, the tool bar) act on the active view.
  svcshellview::InstallViewCommands(frame);
  // The local computer's document and its services view, opened at start.
  svcbase::CQvrConfigDoc document;
  svccomponents::IsUserAdministrator();
  const QString servicesTemplate = QStringLiteral("Services");
  auto viewSetup = [&] {
    svcshellview::ServicesViewSetup setup;
    setup.document = &document;
    setup.constructors = ViewConstructors(&frame);
    setup.programDirectory = programDirectory;
    setup.launcherMode = next.launcherMode;
    setup.commands = &frame.commands();
    setup.mainWindow = &frame;
    setup.groups = svccomponents::TheUserGroups();
    setup.setBusy = [&frame](bool busy, const QString& text) { frame.SetBusy(busy, text); };
    setup.busyFlag = &frame.BusyFlag();
    setup.transferSupportFiles = [&frame](const std::string& directory) {
      svctransferview::TransferSupportFiles(&frame, directory);
    };
    setup.natHandlers = svcnatview::MakeNatSettingsHandlers(svcbase::TheConfigApp().dialogs);
    // Application support from the view: the seeding's boxes and dialogs in the window,
    // another computer's connection from dialog 137.
    setup.support = svcseed::MakeApplicationSupport(
        {svcpanel::WindowSeedUi(),
         svcseed::LauncherConnection(svcbase::TheConfigApp().dialogs),
         {}});
    return setup;
  };
  frame.AddTemplate({servicesTemplate, [&] {
                       view = new svcshellview::CRZDView(viewSetup());
                       return view;
                     }});
  // The remote machines' documents, the application's commands and Ctrl+C's cancel.
  svcshellview::InstallRemoteView(frame, viewSetup);
  std::vector<std::unique_ptr<svcbase::CQvrConfigDoc>> newDocuments;
  svcframe::AddApplicationCommands(&frame, {servicesTemplate, svcbase::ProgramPath(),
                                            [&](std::unique_ptr<svcbase::CQvrConfigDoc> opened) {
                                              newDocuments.push_back(std::move(opened));
                                              if (view != nullptr) view->OnInitialUpdate();
                                            }});
  svcframe::InstallBusyCancel();
  frame.setWindowTitle(
      svcbase::IsMonitoringServerMode()
          ? QStringLiteral("Manage Sarvik Enterprise Monitoring Services - HALVEX Mode")
          : QString());
  frame.show();
  if (svcframe::OnFileNew(&frame, servicesTemplate, &document, svcbase::ProgramPath()) != nullptr &&
      view != nullptr)
    view->OnInitialUpdate();
  svcshell::MoveHostNameToInterfaceList();
  const int exitCode = gui->exec();
  svcshell::ExitInstance(svcbase::TheConfigApp());
  return exitCode;
}
