// Fuzz entry of the components' ENV files and descriptors: the input, split at its first
// line "====", is an ENV file and a descriptor. The lookups, the variable substitution,
// the move of an Environment key into the file, the override rewrite and the trace
// readers and rewrites run over them, in a registry database of the run's own. Last, the
// agent's ENV variable lists: a prefix from the input's first line and the descriptor's
// lines as the new lines.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qreg/registry.h"
#include "svcagents/agent_env_variables.h"
#include "svccomponents/env_file.h"
#include "svccomponents/service_config_object.h"
#include "svccomponents/text_file.h"

namespace {

// The descriptor path is put straight into the base class's member, so Initialize works on
// whatever file the caller names.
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
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the process.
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
  // The size counts the terminating NUL, so "ERROR" is stored with 6 bytes.
  QREG_SetValue(key, name, QREG_SZ, value.c_str(), static_cast<uint32_t>(value.size() + 1));
  QREG_CloseKey(key);
}

// Counts the lines that equal the marker for "*", the same argument the move below is given. A
// file that can't be read counts as 0.
size_t MarkerLines(const std::string& path) {
  svccomponents::TextFile file;
  if (svccomponents::ReadTextFile(path, &file) != svccomponents::TextRead::kRead) return 0;
  size_t markers = 0;
  for (const std::string& line : file.lines) markers += line == svccomponents::MarkerLine("*");
  return markers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Being static, one directory and one registry database serve every input of the process. Both
  // files are truncated per input, but registry values can carry over from one run to the next.
  static Scratch scratch;
  std::string text(reinterpret_cast<const char*>(data), size);
  // The separator needs a line break on both sides and is 6 characters long: "A=1\n====\nB=2"
  // splits at 3, giving "A=1" and, from 9, "B=2". Without a separator the whole input serves as
  // both texts.
  size_t split = text.find("\n====\n");
  std::string env = text.substr(0, split);
  std::string descriptor = split == std::string::npos ? text : text.substr(split + 6);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // component reads it.
  std::ofstream(scratch.envFile, std::ios::binary | std::ios::trunc) << env;
  std::ofstream(scratch.descriptor, std::ios::binary | std::ios::trunc)
      << "[Identity]\nZelProd=FUZ\nZelVers=V1\nZelTask=Primary\n[QVRENV]\n"
      << descriptor;

  Component component(scratch.descriptor);
  component.Initialize();
  component.SetEnvFile(scratch.envFile);
  const std::string key = component.EnvironmentKey();
  // The value refers to itself, so a substitution that kept expanding its own result would never
  // finish; the size check below bounds the growth.
  SetKeyValue(key, "FUZZ_NAME", "$(FUZZ_NAME)x");
  SetKeyValue(key, "QFN_RAS1", "ERROR");

  std::string firstLine = env.substr(0, env.find('\n'));
  component.GetEnvStringValue(firstLine.substr(0, firstLine.find('=')));
  std::string substituted = component.SubstituteVariables(firstLine + "$(FUZZ_NAME)", "$");
  // The appended "$(FUZZ_NAME)" is 12 characters, which the 16 covers with 4 to spare.
  if (substituted.size() > firstLine.size() + svccomponents::kSubstitutedTextCap + 16) abort();

  svccomponents::TraceChoices choices;
  std::string logFile, defaultLog;
  int position = 0;
  if (component.GetTraceParms(&logFile, &choices, &defaultLog, &position) &&
      choices.filters.size() != choices.descriptions.size())
    abort();
  svccomponents::RollingLogSetting setting;
  // Emptied so that nothing from GetTraceParms is left in the lists handed on to
  // SetRollingTraceParms.
  choices = {};
  if (component.GetRollingTraceParms(&setting, &choices)) {
    if (setting.limit.empty() || setting.inventory.empty()) abort();
    // The flags come from the input's length, so a saved input repeats the same calls: length 10
    // gives false and true here, then true and false for SetTraceParms.
    component.SetRollingTraceParms(size % 3 == 0, setting, "ERROR", "Y", size % 2 == 0);
  }
  std::vector<std::string> logs;
  component.GetRollingTraceLogs(&logs);
  component.SetTraceParms(size % 5 == 0, "/logs/fuzz.log", "ERROR", "", size % 2 != 0);

  if (component.MoveEnvironmentToEnvFiles("*")) {
    // Each non-empty file must hold exactly one marker line. On failure file_size returns a huge
    // non-zero value, so the error test is what skips a missing file.
    for (const std::string& path : component.EnvFilePaths())
      if (std::error_code error;
          std::filesystem::file_size(path, error) != 0 && !error && MarkerLines(path) != 1)
        abort();
  }

  svccomponents::VariableMap overrides, local;
  component.ReadLocalSettings(&overrides, &local);
  overrides["FUZZ_OVERRIDE"] = "1";
  if (component.WriteOverrideSettings(overrides)) {
    // A fresh map, so the override can only be found if it was read back.
    svccomponents::VariableMap again;
    component.ReadLocalSettings(&again, &local);
    if (again.count("FUZZ_OVERRIDE") == 0) abort();
  }
  component.DeleteOverrideValues();
  component.SetStartUpParms("-fuzz");
  component.IsInstance();
  component.CanRemoveInstance();
  component.ReadVersionFile();

  // The variables of a prefix, then their replacement by the descriptor's lines.
  const std::string prefix = firstLine.substr(0, size % 9);
  svcagents::EnvVariableMap variables;
  svcagents::ReadEnvVariables(component, prefix, &variables);
  for (const auto& [name, value] : variables)
    if (name.compare(0, prefix.size(), prefix) != 0) abort();
  std::vector<std::string> lines;
  // The "<=" keeps the text after the last line break, even when empty: "a\nb\n" gives "a", "b"
  // and "". The list stops at 64 lines.
  for (size_t at = 0; at <= descriptor.size() && lines.size() < 64;) {
    size_t end = std::min(descriptor.find('\n', at), descriptor.size());
    lines.push_back(descriptor.substr(at, end - at));
    at = end + 1;
  }
  bool oneLine = true;
  for (const std::string& line : lines) oneLine = oneLine && svccomponents::IsOneLineText(line);
  // Read again here because the calls above may have rewritten the file, and before
  // WriteEnvVariables, as both checks below compare against it.
  svccomponents::TextFile before;
  const bool readable =
      svccomponents::ReadTextFile(scratch.envFile, &before) == svccomponents::TextRead::kRead;
  size_t kept = 0;
  // Counts the lines outside the prefix. An empty prefix matches every line, leaving 0.
  for (const std::string& line : before.lines) kept += line.compare(0, prefix.size(), prefix) != 0;
  const bool written = svcagents::WriteEnvVariables(component, prefix, lines);
  if (written && (!oneLine || !readable)) abort();
  svccomponents::TextFile after;
  const bool readAgain =
      svccomponents::ReadTextFile(scratch.envFile, &after) == svccomponents::TextRead::kRead;
  // The new lines replace those with the prefix: 5 lines of which 2 match, with 3 new ones, must
  // end as 6.
  if (written && readAgain && after.lines.size() != kept + lines.size()) abort();
  // A refused write must leave the file's lines as they were.
  if (!written && readable && (!readAgain || after.lines != before.lines)) abort();
  return 0;
}
