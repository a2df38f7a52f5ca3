// Fuzz entry of the silent-configuration parameter file: the input as a file whose
// [Prompts] section ReadParmSection stores as a product's defaults in a registry database
// of the run's own. Every stored name must be non-blank without an "=" or a line break,
// every value without "=", line breaks or trailing blanks, and each must fit a line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "svcshell/agent_defaults.h"

namespace {

const std::filesystem::path& Directory() {
  static const std::filesystem::path directory = [] {
    std::filesystem::path made = std::filesystem::temp_directory_path() /
                                 ("svcpanel_parameters_fuzz." + std::to_string(getpid()));
    std::filesystem::create_directories(made);
    setenv("QUENDAL_REGISTRY_DB", (made / "registry.db").c_str(), 1);
    // No key file: a secret name's value cannot be enciphered and is not stored.
    setenv("KEYFILE_DIR", (made / "no-keys").c_str(), 1);
    return made;
  }();
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  static int run = 0;
  const std::string code = "F" + std::to_string(run++ % 1000);
  const std::filesystem::path file = Directory() / "parameters.txt";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  svcshell::ReadParmSection(code, "", file.string(), "Prompts");
  std::string name;
  std::string value;
  for (uint32_t i = 0; svcshell::GetDefault(code, &name, &value, i) == 0; ++i) {
    if (name.find_first_not_of(" \t\r\n\v\f") == std::string::npos) abort();
    if (name.find_first_of("=\n") != std::string::npos) abort();
    if (value.find_first_of("=\n") != std::string::npos) abort();
    if (!value.empty() && std::string(" \t\r\n\v\f").find(value.back()) != std::string::npos)
      abort();
    if (name.size() + value.size() > svcshell::kParameterLineCap) abort();
  }
  return 0;
}
