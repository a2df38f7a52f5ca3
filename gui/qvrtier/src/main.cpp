// qvrtier: lists the build levels of the installed components found below the current
// directory, in a window or (-o) in a file.
#include <cstdio>
#include <string>

#include "qfn/program_usage.h"
#include "qgui/batch_dialog.h"
#include "qvrtier/build_level_dialog.h"
#include "qvrtier/command_line.h"
#include "qvrtier/level_search.h"
#include "qvrtier/listing_file.h"

namespace {

constexpr const char* kUsage =
    "usage: qvrtier [-c] [-oFILE]\n"
    "Lists the build levels of the components installed below the current directory.\n"
    "  -c       start in the parent of the current directory\n"
    "  -oFILE   write the listing to FILE instead of showing the window (no display needed)";

}  // namespace

int main(int argc, char** argv) {
  // The command line is answered before anything is searched or shown; the program's own
  // "-?" prints its options and goes on, as it always has.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument != "-?" && qfn::IsHelpOption(argument)) return qfn::PrintUsage(kUsage);
    const bool known = argument.size() >= 2 && argument[0] == '-' &&
                       std::string("oOcC?").find(argument[1]) != std::string::npos &&
                       (argument[1] == 'o' || argument[1] == 'O' || argument.size() == 2);
    if (argument.size() > 1 && argument[0] == '-' && !known)
      return qfn::UnknownOption("qvrtier", argument, kUsage);
  }
  qvrtier::CBuildLevelCommandLine commandLine;
  commandLine.Parse(argc, argv, stdout);
  const std::filesystem::path start = qvrtier::SearchStart(commandLine.startInParent());
  // Output mode needs no display and makes no QApplication.
  if (commandLine.outputMode()) {
    if (commandLine.outputName().empty()) return 0;
    return qvrtier::WriteListingOfDirectory(commandLine.outputName(), start.string(), stderr);
  }
  return qgui::RunDialogOption("qvrtier", argc, argv, [&start] {
    qvrtier::CBuildLevelDlg dialog(start);
    dialog.exec();
    return 0;
  });
}
