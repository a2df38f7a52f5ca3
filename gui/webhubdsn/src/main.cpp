// webhubdsn: the portal server's data source, database and login. Batch, test and batch
// uninstall runs make no application object of the GUI; the others show the dialogs.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qfn/bss1.h"
#include "webhubdsn/data_source_app.h"

namespace {

std::string ProgramDirectory() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  BSS1_Main(&argc, argv, "webhubdsn");
  const std::vector<std::string> parameters(argv + 1, argv + argc);
  webhubdsn::CDataSourceApp app(ProgramDirectory(), nullptr, webhubdsn::InitLanguageSupport());
  return app.Run(parameters);
}
