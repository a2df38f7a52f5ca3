// qvrtier: lists the build levels of the installed components found below the current
// directory, in a window or (-o) in a file.
#include <cstdio>

#include "qgui/batch_dialog.h"
#include "qvrtier/build_level_dialog.h"
#include "qvrtier/command_line.h"
#include "qvrtier/level_search.h"
#include "qvrtier/listing_file.h"

int main(int argc, char** argv) {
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
