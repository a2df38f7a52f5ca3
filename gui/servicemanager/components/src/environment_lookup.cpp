// The component's environment: its Environment key, the process environment and its ENV
// files, the move of the key's variables into those files, and its version file.
#include <cstring>
#include <filesystem>

#include "qfn/bss1.h"
#include "qfn/path.h"
#include "svcbase/install_directories.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_array.h"
#include "svccomponents/service_config_object.h"
#include "svccomponents/text_file.h"

namespace svccomponents {

namespace {

std::string ParentDirectory(const std::string& nativePath) {
  size_t slash = nativePath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : nativePath.substr(0, slash);
}

}  // namespace

std::string CServiceConfigObject::GetEnvFileName(size_t i) const {
  return i < envFiles_.size() ? EnvFileName(envFiles_[i]) : std::string();
}

std::vector<std::string> CServiceConfigObject::EnvFilePaths() const {
  std::string envFile = qfn::NativePath(m_EnvFilePath);
  if (envFiles_.empty()) return {envFile};
  std::string directory = ParentDirectory(envFile);
  std::vector<std::string> paths;
  for (size_t i = 0; i < envFiles_.size(); ++i) {
    std::string name = GetEnvFileName(i);
    std::string resolved;
    if (name.empty() || !qfn::ResolveUnder(qfn::NativePath(name), directory, &resolved)) {
      svcbase::LogWrite("ENV file entry \"" + name + "\" of " + m_IniFilePath + " lies outside " +
                        directory + ": skipped\n");
      continue;
    }
    paths.push_back(resolved);
  }
  return paths;
}

std::string CServiceConfigObject::EnvironmentKey() const {
  return EnvironmentKeyPath(m_ProductCode, versionKey_, task_);
}

std::string CServiceConfigObject::GetEnvStringValue(const std::string& name) const {
  std::string value;
  if (ReadRegistryText(LocalMachine(), EnvironmentKey(), name, &value) && !value.empty())
    return value;
  const char* process = BSS1_LocateEnv(name.c_str());
  if (process != nullptr && *process != '\0') return process;
  return GetEnvStringValueFromFile(name);
}

std::string CServiceConfigObject::GetEnvStringValueFromFile(const std::string& name) const {
  if (!m_bENVOnly) return std::string();
  TextFile file;
  std::string path = qfn::NativePath(m_EnvFilePath);
  TextRead read = ReadTextFile(path, &file);
  if (read != TextRead::kRead) {
    svcbase::LogWrite("ENV file " + path + " cannot be read for " + name + ": " +
                      (read == TextRead::kMissing ? "missing" : "unreadable") + "\n");
    return std::string();
  }
  std::string value;
  FindEnvValue(file.lines, name, &value);
  return value;
}

std::string CServiceConfigObject::SubstituteVariables(const std::string& text,
                                                      const std::string& marker) const {
  std::string result = text;
  if (marker.empty()) return result;
  int substitutions = 0;
  for (size_t at = result.find(marker); at != std::string::npos; at = result.find(marker, at + 1)) {
    size_t open = at + marker.size();
    if (open >= result.size() || result[open] != '(') {
      svcbase::LogWrite("The variable at " + std::to_string(at) +
                        " lacks its opening parenthesis\n");
      continue;
    }
    size_t close = result.find(')', open);
    if (close == std::string::npos) {
      svcbase::LogWrite("The variable at " + std::to_string(at) +
                        " lacks its closing parenthesis\n");
      continue;
    }
    std::string name = result.substr(open + 1, close - open - 1);
    std::string value = GetEnvStringValue(name);
    if (value.empty()) {
      svcbase::LogWrite("Could not find a value for the variable " + name + "\n");
      continue;
    }
    if (substitutions == kSubstitutionCap ||
        result.size() - (close + 1 - at) + value.size() > kSubstitutedTextCap) {
      svcbase::LogWrite("Variable substitution stopped at " + name + " after " +
                        std::to_string(substitutions) + " substitutions: the rest stays\n");
      break;
    }
    result.replace(at, close + 1 - at, value);
    ++substitutions;
  }
  return result;
}

bool CServiceConfigObject::MoveEnvironmentToEnvFiles(const std::string& commentPrefix) {
  svcbase::MethodTrace trace("CServiceConfigObject::MoveEnvironmentToEnvFiles", commentPrefix);
  VariableMap variables;
  std::string key = EnvironmentKey();
  ReadRegistryInfo(LocalMachine(), key, &variables);
  for (const auto& [name, value] : variables)
    trace.Log("moves " + name + "=" + LoggedValue(name, value));
  const bool dropOdbc = m_ProductCode == "QYS";
  std::vector<std::string> paths = EnvFilePaths();
  if (paths.empty()) {
    // Deleting the key now would lose its variables.
    trace.Log("no ENV file to move into: the key stays");
    trace.SetExitText("false");
    return false;
  }
  for (const std::string& path : paths) {
    TextFile file;
    file.lineEnd = LineEnd::kCrLf;
    TextRead read = ReadTextFile(path, &file);
    if (read == TextRead::kMissing) {
      if (int error = WriteTextFile(path, file); error != 0) {
        trace.Log("cannot create " + path + ": " + std::strerror(error));
        trace.SetExitText("false");
        return false;
      }
      continue;
    }
    if (read != TextRead::kRead) {
      trace.Log("cannot read " + path + ": the key stays");
      trace.SetExitText("false");
      return false;
    }
    std::vector<std::string> skipped;
    file.lines = MoveVariablesIntoLines(file.lines, commentPrefix, variables, dropOdbc, &skipped);
    for (const std::string& name : skipped)
      trace.Log("skips " + name + ": its name or value holds a line break or NUL");
    if (int error = WriteTextFile(path, file); error != 0) {
      trace.Log("cannot replace " + path + ": " + std::strerror(error) + "; the key stays");
      trace.SetExitText("false");
      return false;
    }
  }
  DeleteKey(LocalMachine(), key);
  trace.SetExitText("true");
  return true;
}

bool CServiceConfigObject::ReadVersionFile() {
  svcbase::MethodTrace trace("CServiceConfigObject::ReadVersionFile");
  std::string root;
  if (!ReadRegistryText(LocalMachine(), kSystemEnvironmentKey, "QUENDAL_HOME", &root) ||
      root.empty()) {
    trace.Log("QUENDAL_HOME is missing from the system environment key");
    return false;
  }
  std::string directory = svcbase::InstallerDirectory(qfn::NativePath(root)) + "/ver";
  std::string path = FindFileNoCase(directory, GetLevelFileStem() + ".ver");
  TextFile file;
  if (ReadTextFile(path, &file) != TextRead::kRead) return false;
  std::string digits;
  if (!FindVrmf(file.lines, &digits)) return false;
  releaseLevel_ = ReleaseLevelFromVrmf(digits);
  trace.SetExitText(releaseLevel_);
  return true;
}

}  // namespace svccomponents
