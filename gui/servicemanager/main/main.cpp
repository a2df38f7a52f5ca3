// svcpanel, the service manager: batch options performed one after the other, or the
// interactive window. The window system is started only for the options that open a
// dialog and for the window itself; without a display those end with a line on standard
// error and exit code 2. Every hook of the core is wired from the program's one table
// (svcpanel/program_table.h) before the command line runs.
#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "qgui/application.h"
#include "qgui/batch_dialog.h"
#include "svcagents/command_line_info.h"
#include "svcbase/config_app.h"
#include "svcpanel/batch_dialogs.h"
#include "svcpanel/main_window.h"
#include "svcpanel/program_table.h"
#include "svcshell/app_state.h"
#include "svcshell/start_up.h"

namespace {

constexpr int kNoDisplay = 2;

// Whether the command line needs the window system, read from a copy (the real parse shows
// the help dialog and wipes the warehouse values of argv). A line with arguments that are
// no options, or one asking for help, needs none: the start-up answers it on the terminal.
bool CommandLineNeedsWindow(int argc, char** argv) {
  if (svcshell::AsksForHelp(argc, argv)) return false;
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
  return info.unknownArguments.empty() && svcshell::NeedsWindow(info, qgui::DisplayAvailable());
}

}  // namespace

int main(int argc, char** argv) {
  svcbase::CQvrConfigApp& app = svcbase::TheConfigApp();
  std::unique_ptr<QApplication> gui;
  static int guiArgc = 1;
  static char* guiArgv[] = {argv[0], nullptr};
  std::unique_ptr<svcpanel::MainWindow> window;
  if (CommandLineNeedsWindow(argc, argv)) {
    gui = qgui::OpenApplication(guiArgc, guiArgv, "svcpanel", kNoDisplay);
    svcpanel::FillBatchDialogLaunchers(app);
  }
  const svccomponents::ComponentConstructors table = svcpanel::ComponentTable(
      gui != nullptr ? svcpanel::WindowComponentDialogs([&window]() -> QWidget* {
        return window != nullptr ? &window->Frame() : nullptr;
      })
                     : svcpanel::WindowDialogs{});
  svcpanel::WireProgram(app, table);
  svcshell::StartUpSetting setting;
  if (gui != nullptr) setting.seedUi = svcpanel::WindowSeedUi();
  svcshell::StartUp next = svcshell::InitInstance(app, argc, argv, setting);
  if (next.next != svcshell::StartUp::Next::kWindow || gui == nullptr) {
    svcshell::ExitInstance(app);
    return next.exitCode;
  }
  // The start-up opened the program's strings (rb/svcpanel beside its directory).
  window = std::make_unique<svcpanel::MainWindow>(app, next, table);
  window->Show();
  const int exitCode = gui->exec();
  window.reset();
  svcshell::ExitInstance(app);
  return exitCode;
}
