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
// its window system only for them. The help (-?) is a dialog only with a display; without
// one it goes to standard output.
bool NeedsWindow(const svcagents::CQvrCommandLineInfo& info, bool displayAvailable);

// The words of argv as typed (before the parse), each warehouse value the parser took
// (info.wipedArguments) replaced by qfn::MaskSecret's mask after its flag and letter, and
// the secrets of every other word masked (qfn::MaskSecretEntries over an option's text
// after its flag and letter, over a word without a flag whole); and the command line of
// them.
std::vector<std::string> MaskedWords(const std::vector<std::string>& typed,
                                     const svcagents::CQvrCommandLineInfo& info);
std::string MaskedCommandLine(const std::vector<std::string>& typed,
                              const svcagents::CQvrCommandLineInfo& info);

// The exit code of a command line with arguments that are no options (usage on stderr).
inline constexpr int kUsageError = 2;
// Whether an argument is "--help", "-h" or "/h": the options go to standard output.
bool AsksForHelp(int argc, char** argv);
// A line per argument that is no option (info.unknownArguments), as shown.
std::string UnknownOptionLines(const std::vector<std::string>& shown,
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
// batch options open through app.dialogs, which the caller fills. "--help" prints the
// options and ends with 0; arguments that are no options end it with kUsageError; a batch
// run ends with 1 when an option failed, with a line on stderr for each.
StartUp InitInstance(svcbase::CQvrConfigApp& app, int argc, char** argv,
                     const StartUpSetting& setting = {});

}  // namespace svcshell
