// Fuzz entry of the components' ENV files and descriptors: the input, split at its first
// line "====", is an ENV file and a descriptor. The lookups, the variable substitution,
// the move of an Environment key into the file, the override rewrite and the trace
// readers and rewrites run over them, in a registry database of the run's own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qreg/registry.h"
#include "svccomponents/env_file.h"
#include "svccomponents/service_config_object.h"
#include "svccomponents/text_file.h"

namespace {

class Component : public svccomponents::CServiceConfigObject {
 public:
  explicit Component(const std::string& path) { m_IniFilePath = path; }
  std::string GetLevelFileStem() const override { return "FUZZ"; }
};

struct Scratch {
  Scratch() {
    directory =
        std::filesystem::temp_directory_path() / ("svcpanel_env_files." + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    setenv("QUENDAL_REGISTRY_DB", (directory / "registry.db").c_str(), 1);
    descriptor = (directory / "fuzzrzd.ini").string();
    envFile = (directory / "FUZENV").string();
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  std::filesystem::path directory;
  std::string descriptor;
  std::string envFile;
};

void SetKeyValue(const std::string& path, const char* name, const std::string& value) {
  QREG_HKEY key = nullptr;
  if (QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), &key) != 0) return;
  QREG_SetValue(key, name, QREG_SZ, value.c_str(), static_cast<uint32_t>(value.size() + 1));
  QREG_CloseKey(key);
}

size_t MarkerLines(const std::string& path) {
  svccomponents::TextFile file;
  if (svccomponents::ReadTextFile(path, &file) != svccomponents::TextRead::kRead) return 0;
  size_t markers = 0;
  for (const std::string& line : file.lines) markers += line == svccomponents::MarkerLine("*");
  return markers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t split = text.find("\n====\n");
  std::string env = text.substr(0, split);
  std::string descriptor = split == std::string::npos ? text : text.substr(split + 6);
  std::ofstream(scratch.envFile, std::ios::binary | std::ios::trunc) << env;
  std::ofstream(scratch.descriptor, std::ios::binary | std::ios::trunc)
      << "[Identity]\nZelProd=FUZ\nZelVers=V1\nZelTask=Primary\n[QVRENV]\n"
      << descriptor;

  Component component(scratch.descriptor);
  component.Initialize();
  component.SetEnvFile(scratch.envFile);
  const std::string key = component.EnvironmentKey();
  SetKeyValue(key, "FUZZ_NAME", "$(FUZZ_NAME)x");
  SetKeyValue(key, "QFN_RAS1", "ERROR");

  std::string firstLine = env.substr(0, env.find('\n'));
  component.GetEnvStringValue(firstLine.substr(0, firstLine.find('=')));
  std::string substituted = component.SubstituteVariables(firstLine + "$(FUZZ_NAME)", "$");
  if (substituted.size() > firstLine.size() + svccomponents::kSubstitutedTextCap + 16) abort();

  svccomponents::TraceChoices choices;
  std::string logFile, defaultLog;
  int position = 0;
  if (component.GetTraceParms(&logFile, &choices, &defaultLog, &position) &&
      choices.filters.size() != choices.descriptions.size())
    abort();
  svccomponents::RollingLogSetting setting;
  choices = {};
  if (component.GetRollingTraceParms(&setting, &choices)) {
    if (setting.limit.empty() || setting.inventory.empty()) abort();
    component.SetRollingTraceParms(size % 3 == 0, setting, "ERROR", "Y", size % 2 == 0);
  }
  std::vector<std::string> logs;
  component.GetRollingTraceLogs(&logs);
  component.SetTraceParms(size % 5 == 0, "/logs/fuzz.log", "ERROR", "", size % 2 != 0);

  if (component.MoveEnvironmentToEnvFiles("*")) {
    for (const std::string& path : component.EnvFilePaths())
      if (std::error_code error;
          std::filesystem::file_size(path, error) != 0 && !error && MarkerLines(path) != 1)
        abort();
  }

  svccomponents::VariableMap overrides, local;
  component.ReadLocalSettings(&overrides, &local);
  overrides["FUZZ_OVERRIDE"] = "1";
  if (component.WriteOverrideSettings(overrides)) {
    svccomponents::VariableMap again;
    component.ReadLocalSettings(&again, &local);
    if (again.count("FUZZ_OVERRIDE") == 0) abort();
  }
  component.DeleteOverrideValues();
  component.SetStartUpParms("-fuzz");
  component.IsInstance();
  component.CanRemoveInstance();
  component.ReadVersionFile();
  return 0;
}
