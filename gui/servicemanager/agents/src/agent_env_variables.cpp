#include "svcagents/agent_env_variables.h"

#include <cerrno>

#include "svcagents/agent_config_settings.h"
#include "svcbase/log.h"
#include "svcbase/settings_key.h"
#include "svccomponents/env_file.h"
#include "svccomponents/text_file.h"

namespace svcagents {

namespace {

bool BeginsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The ENV file itself, never a file a symbolic link at its path points to: a rewrite would
// copy that file's lines, from wherever it lies, into the component's own. A link is
// logged and read as no file.
svccomponents::TextRead ReadEnvFile(const char* operation, const std::string& path,
                                    svccomponents::TextFile* file) {
  const svccomponents::TextRead read = svccomponents::ReadTextFile(
      path, file, svccomponents::kTextLineCap, svccomponents::kTextFileCap, qfn::LinkRule::kRefuse);
  if (read == svccomponents::TextRead::kNotOpened && errno == ELOOP)
    svcbase::LogWrite(std::string(operation) + ": " + path +
                      " is a symbolic link: refused, the ENV file is neither read nor "
                      "written\n");
  return read;
}

}  // namespace

std::string GetAgentDefaultValue(const svccomponents::CServiceConfigObject& component,
                                 const std::string& valueName) {
  const std::string keyPath = ProductDefaultsKey(component.GetProductCode());
  svcbase::LogWrite("GetAgentDefaultValue: opening " + keyPath + "\n");
  svcbase::SettingsKey key;
  std::string value;
  if (!key.Open(keyPath) || !key.Query(valueName, &value)) return std::string();
  return value;
}

void ReadEnvVariables(const svccomponents::CServiceConfigObject& component,
                      const std::string& prefix, EnvVariableMap* variables) {
  svccomponents::TextFile file;
  if (ReadEnvFile("ReadEnvVariables", component.GetEnvFile(), &file) !=
      svccomponents::TextRead::kRead)
    return;
  for (const std::string& line : file.lines) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    if (BeginsWith(name, prefix)) (*variables)[std::move(name)] = line.substr(equals + 1);
  }
}

bool WriteEnvVariables(const svccomponents::CServiceConfigObject& component,
                       const std::string& prefix, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!svccomponents::IsOneLineText(line)) {
      svcbase::LogWrite("WriteEnvVariables: a line of prefix " + prefix +
                        " holds a line break or NUL; the ENV file stays as it is\n");
      return false;
    }
  }
  const std::string& path = component.GetEnvFile();
  svccomponents::TextFile file;
  if (ReadEnvFile("WriteEnvVariables", path, &file) != svccomponents::TextRead::kRead) return false;
  std::vector<std::string> written;
  bool placed = false;
  for (std::string& line : file.lines) {
    if (!BeginsWith(line, prefix)) {
      written.push_back(std::move(line));
    } else if (!placed) {
      written.insert(written.end(), lines.begin(), lines.end());
      placed = true;
    }
  }
  if (!placed) written.insert(written.end(), lines.begin(), lines.end());
  file.lines = std::move(written);
  file.lineEnd = svccomponents::LineEnd::kCrLf;
  const int error = svccomponents::WriteTextFile(path, file);
  if (error != 0) svcbase::LogWrite("WriteEnvVariables: cannot rewrite " + path + "\n");
  return error == 0;
}

}  // namespace svcagents
