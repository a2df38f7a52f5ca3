// The component's local settings and their overrides in its descriptor, its startup
// parameters and service account, its registry keys, and what its descriptor says it is.
#include <cstring>
#include <filesystem>

#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_object.h"
#include "svccomponents/text_file.h"

namespace svccomponents {

namespace {

constexpr char kOverrideHeader[] = "[Override Local Settings]";

bool OpensSection(const std::string& line) { return !line.empty() && line[0] == '['; }

void AddEntry(const std::string& line, VariableMap* map) {
  size_t equals = line.find('=');
  if (equals != std::string::npos) (*map)[line.substr(0, equals)] = line.substr(equals + 1);
}

// The names of the override section's lines that hold "=": of the first section, or of
// every one.
std::vector<std::string> OverrideNames(const std::vector<std::string>& lines, bool every) {
  std::vector<std::string> names;
  bool inside = false;
  for (const std::string& line : lines) {
    if (inside && OpensSection(line)) {
      if (!every) break;
      inside = false;
    }
    if (inside) {
      size_t equals = line.find('=');
      if (equals != std::string::npos) names.push_back(line.substr(0, equals));
    } else if (SameText(line, kOverrideHeader)) {
      inside = true;
    }
  }
  return names;
}

bool ReadDescriptorFile(const std::string& path, TextFile* file) {
  if (ReadTextFile(path, file, kDescriptorLineCap, kDescriptorFileCap) == TextRead::kRead)
    return true;
  svcbase::LogWrite("Descriptor " + path + " cannot be read\n");
  return false;
}

bool LinesHave(const std::string& path, std::initializer_list<const char*> texts) {
  std::vector<std::string> lines;
  if (!ReadDescriptorLines(path, &lines)) return false;
  for (const char* text : texts)
    if (HasLine(lines, text)) return true;
  return false;
}

}  // namespace

void CServiceConfigObject::ReadLocalSettings(VariableMap* overrides, VariableMap* local) const {
  svcbase::MethodTrace trace("CServiceConfigObject::ReadLocalSettings", m_IniFilePath);
  overrides->clear();
  std::vector<std::string> lines;
  if (!ReadDescriptorLines(m_IniFilePath, &lines)) return;
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    if (SameText(lines[i], "[Local Settings]")) {
      for (++i; i < lines.size() && !lines[i].empty() && !OpensSection(lines[i]); ++i)
        AddEntry(lines[i], local);
      if (i < lines.size() && SameText(lines[i], kOverrideHeader)) break;
      continue;
    }
    if (SameText(lines[i], kOverrideHeader)) break;
  }
  if (i >= lines.size()) return;
  for (++i; i < lines.size() && !OpensSection(lines[i]); ++i) AddEntry(lines[i], overrides);
  for (const auto& [name, value] : *overrides)
    trace.Log("override " + name + "=" + LoggedValue(name, value));
}

bool CServiceConfigObject::WriteOverrideSettings(const VariableMap& overrides) {
  svcbase::MethodTrace trace("CServiceConfigObject::WriteOverrideSettings", m_IniFilePath);
  TextFile file;
  if (!ReadDescriptorFile(m_IniFilePath, &file)) {
    trace.SetExitText("false");
    return false;
  }
  std::vector<std::string> dropped = OverrideNames(file.lines, true);
  std::vector<std::string> kept;
  bool inside = false;
  for (std::string& line : file.lines) {
    if (inside && !OpensSection(line)) continue;
    inside = SameText(line, kOverrideHeader);
    if (!inside) kept.push_back(std::move(line));
  }
  if (!overrides.empty()) {
    kept.push_back(kOverrideHeader);
    for (const auto& [name, value] : overrides) {
      std::string line = name + "=" + value;
      if (name.empty() || !IsOneLineText(line)) {
        trace.Log("skips the override " + name + ": not one line of text");
        continue;
      }
      kept.push_back(std::move(line));
      trace.Log("writes " + name + "=" + LoggedValue(name, value));
    }
  }
  file.lines = std::move(kept);
  if (int error = WriteTextFile(m_IniFilePath, file); error != 0) {
    trace.Log(std::string("cannot replace the descriptor: ") + std::strerror(error));
    trace.SetExitText("false");
    return false;
  }
  for (const std::string& name : dropped) DeleteEnvironmentValue(name);
  trace.SetExitText("true");
  return true;
}

void CServiceConfigObject::DeleteOverrideValues() const {
  svcbase::MethodTrace trace("CServiceConfigObject::DeleteOverrideValues", m_IniFilePath);
  std::vector<std::string> lines;
  if (!ReadDescriptorLines(m_IniFilePath, &lines)) return;
  for (const std::string& name : OverrideNames(lines, false)) DeleteEnvironmentValue(name);
}

void CServiceConfigObject::DeleteEnvironmentValue(const std::string& name) const {
  svcbase::MethodTrace trace("CServiceConfigObject::DeleteEnvironmentValue", name);
  DeleteRegistryValue(LocalMachine(), EnvironmentKey(), name);
}

bool CServiceConfigObject::SetStartUpParms(const std::string& parameters) {
  svcbase::MethodTrace trace("CServiceConfigObject::SetStartUpParms", parameters);
  if (!IsOneLineText(parameters)) {
    trace.Log("refused: the parameters hold a line break or NUL");
    trace.SetExitText("false");
    return false;
  }
  startParameters_ = parameters;
  TextFile file;
  if (!ReadDescriptorFile(m_IniFilePath, &file)) {
    trace.SetExitText("false");
    return false;
  }
  for (std::string& line : file.lines)
    if (UpperCase(line).find("STARTUPPARMS=") != std::string::npos)
      line = "StartUpParms=" + parameters;
  bool written = WriteTextFile(m_IniFilePath, file) == 0;
  trace.SetExitText(written ? "true" : "false");
  return written;
}

bool CServiceConfigObject::GetStartupAccount(std::string* account) const {
  if (!HasService() || svcbase::TheConfigApp().IsWindows9x()) return false;
  if (!service_->GetStartupAccount(account)) return false;
  if (account->rfind(".\\", 0) == 0) account->erase(0, 2);
  return true;
}

bool CServiceConfigObject::SetStartupAccount(const std::string& user, const std::string* password) {
  svcbase::MethodTrace trace("CServiceConfigObject::SetStartupAccount", user);
  if (!HasService() || svcbase::TheConfigApp().IsWindows9x()) return false;
  std::string account = user;
  if (!account.empty() && account != "LocalSystem" && account[0] != '.' &&
      account.find('\\', 1) == std::string::npos)
    account = (account[0] == '\\' ? "." : ".\\") + account;
  if (!service_->SetStartupAccount(account, password)) {
    trace.SetExitText("false");
    return false;
  }
  for (const auto& service : services_) service->SetStartupAccount(account, password);
  trace.SetExitText("true");
  return true;
}

void CServiceConfigObject::ReadRegistryInfo(RegistryRoot root, const std::string& subkey,
                                            VariableMap* map) {
  ReadRegistryValues(root, subkey, map);
}

bool CServiceConfigObject::DeleteKey(RegistryRoot root, const std::string& subkey) {
  return DeleteRegistryTree(root, subkey);
}

bool CServiceConfigObject::IsInactive() const { return LinesHave(m_IniFilePath, {"[Inactive]"}); }

bool CServiceConfigObject::IsInstance() const {
  if (template_) return false;
  std::filesystem::path descriptor(m_IniFilePath);
  std::string name = descriptor.filename().string();
  size_t underscore = name.find('_');
  if (underscore == std::string::npos) return false;
  std::string templatePath =
      (descriptor.parent_path() / (name.substr(0, underscore) + ".ini")).string();
  if (!std::filesystem::exists(templatePath)) return false;
  return LinesHave(templatePath, {"[Template]", "[Instance]"});
}

bool CServiceConfigObject::CanRemoveInstance() const {
  if (IsInactive() || IsInstance() || template_) return false;
  return std::filesystem::path(m_IniFilePath).filename().string().find('_') == std::string::npos;
}

}  // namespace svccomponents
