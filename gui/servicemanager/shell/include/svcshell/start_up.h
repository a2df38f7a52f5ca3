// The service manager's start-up: the command line parsed by the one parser, the log, the
// banner with the masked command line, the process environment and the install
// directories; then batch mode, which performs the recorded options one after the other,
// or the interactive window, which the program's caller opens.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "svcagents/command_line_info.h"
#include "svcbase/config_app.h"
#include "svcbase/install_directories.h"
#include "svcseed/seed_ui.h"

namespace svcshell {

// What the start-up leaves to the program: exit now with the code, or open the window.
struct StartUp {
  enum class Next { kExit, kWindow } next = Next::kExit;
  int exitCode = 0;
  bool launcherMode = false;
};

// The option kinds that open a dialog in batch mode or need the window: the program makes
// its window system only for them.
bool NeedsWindow(const svcagents::CQvrCommandLineInfo& info);

// The command line as typed (the words of argv before the parse), each warehouse value the
// parser took (info.wipedArguments) replaced by qfn::MaskSecret's mask after its flag and
// letter.
std::string MaskedCommandLine(const std::vector<std::string>& typed,
                              const svcagents::CQvrCommandLineInfo& info);

// The interactive window's last start-up step: a QRPB0_HOSTNAME of the system environment
// key becomes its QTRB_INTERFACELIST.
void MoveHostNameToInterfaceList();

// What the program hands the start-up besides its command line.
struct StartUpSetting {
  // The program's file: its install tree and its strings ("../rb/svcpanel") are found
  // from it.
  std::string programPath = svcbase::ProgramPath();
  // What a seeding shows; none: BatchSeedUi().
  std::shared_ptr<svcseed::SeedUi> seedUi;
};

// The start-up over argv (its warehouse values zeroed by the parser). The dialogs of the
// batch options open through app.dialogs, which the caller fills.
StartUp InitInstance(svcbase::CQvrConfigApp& app, int argc, char** argv,
                     const StartUpSetting& setting = {});

}  // namespace svcshell
