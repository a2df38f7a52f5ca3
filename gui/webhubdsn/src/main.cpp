// webhubdsn: the portal server's data source, database and login. Batch, test and batch
// uninstall runs make no application object of the GUI; the others show the dialogs, and
// without a display end with a line on standard error and exit code 2. The options ("-?"
// last) go to standard output when there is no display.
#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qfn/bss1.h"
#include "qfn/program_usage.h"
#include "qgui/application.h"
#include "qgui/batch_dialog.h"
#include "webhubdsn/command_line.h"
#include "webhubdsn/data_source_app.h"
#include "webhubdsn/dialogs.h"

namespace {

std::string ProgramDirectory() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

constexpr int kNoDisplay = 2;

// Whether the run shows dialogs: everything but batch and test runs.
bool Interactive(const std::vector<std::string>& parameters) {
  webhubdsn::DataSourceOptions options;
  webhubdsn::CDataSourceCommandLine(&options).ParseAll(parameters);
  return !options.batch && !options.test;
}

// Whether the run only shows the options: "-?" last, which ends it.
bool OnlyShowsTheOptions(const std::vector<std::string>& parameters) {
  webhubdsn::DataSourceOptions options;
  webhubdsn::CDataSourceCommandLine(&options).ParseAll(parameters);
  return !options.goOn;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and an unknown switch are answered before anything starts, with or without a
  // display; the program's own "-?" keeps its rule (last, it shows the options and ends).
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument != "-?" && qfn::IsHelpOption(argument))
      return qfn::PrintUsage(webhubdsn::kOptionsText);
    if (argument.size() >= 2 && argument[0] == '-' &&
        std::string("bBlLdDuUpPyYzZmMtTxX?").find(argument[1]) == std::string::npos)
      return qfn::UnknownOption("webhubdsn", argument, webhubdsn::kOptionsText);
  }
  BSS1_Main(&argc, argv, "webhubdsn");
  const std::vector<std::string> parameters(argv + 1, argv + argc);
  const std::string directory = ProgramDirectory();
  if (!Interactive(parameters) || (!qgui::DisplayAvailable() && OnlyShowsTheOptions(parameters))) {
    webhubdsn::CDataSourceApp app(directory, nullptr, webhubdsn::InitLanguageSupport());
    return app.Run(parameters);
  }
  std::unique_ptr<QApplication> application =
      qgui::OpenApplication(argc, argv, "webhubdsn", kNoDisplay);
  webhubdsn::OpenDialogStrings(directory);
  webhubdsn::QtDataSourceDialogs dialogs;
  webhubdsn::CDataSourceApp app(directory, &dialogs, webhubdsn::InitLanguageSupport());
  return app.Run(parameters);
}
