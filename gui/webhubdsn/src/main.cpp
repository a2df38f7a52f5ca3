// webhubdsn: the portal server's data source, database and login. Batch, test and batch
// uninstall runs make no application object of the GUI; the others show the dialogs.
#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qfn/bss1.h"
#include "webhubdsn/data_source_app.h"
#include "webhubdsn/dialogs.h"

namespace {

std::string ProgramDirectory() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

// Whether the run shows dialogs: everything but batch and test runs.
bool Interactive(const std::vector<std::string>& parameters) {
  webhubdsn::DataSourceOptions options;
  webhubdsn::CDataSourceCommandLine(&options).ParseAll(parameters);
  return !options.batch && !options.test;
}

}  // namespace

int main(int argc, char** argv) {
  BSS1_Main(&argc, argv, "webhubdsn");
  const std::vector<std::string> parameters(argv + 1, argv + argc);
  const std::string directory = ProgramDirectory();
  if (!Interactive(parameters)) {
    webhubdsn::CDataSourceApp app(directory, nullptr, webhubdsn::InitLanguageSupport());
    return app.Run(parameters);
  }
  QApplication application(argc, argv);
  webhubdsn::OpenDialogStrings(directory);
  webhubdsn::QtDataSourceDialogs dialogs;
  webhubdsn::CDataSourceApp app(directory, &dialogs, webhubdsn::InitLanguageSupport());
  return app.Run(parameters);
}
