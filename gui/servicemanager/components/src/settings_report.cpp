// The component settings report: its sections, each a member of the component object,
// collected in memory and written whole through the file rules.
#include "svccomponents/settings_report.h"

#include <locale.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "qfn/environment.h"
#include "qfn/file_replace.h"
#include "qfn/path.h"
#include "qfn/safety.h"
#include "qreg/registry.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_object.h"
#include "svccomponents/text_file.h"

namespace svccomponents {

namespace {

std::string Trimmed(std::string_view text) { return TrimLine(text); }

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A path of the descriptor or a component: native, a relative one beside the descriptor.
std::string BesideDescriptor(const std::string& descriptor, const std::string& path) {
  std::string native = qfn::NativePath(path);
  if (native.empty() || native[0] == '/' || descriptor.empty()) return native;
  return ParentOf(qfn::NativePath(descriptor)) + "/" + native;
}

// Files the report prints from paths that descriptors give: only inside the install home.
bool InsideHome(const std::string& path, const char* what) {
  if (qfn::ResolveUnder(path, qfn::HomeDirectory(), nullptr)) return true;
  svcbase::LogWrite(std::string("Settings report: ") + what + " " + path + " lies outside " +
                    qfn::HomeDirectory() + ": left out\n");
  return false;
}

bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
  TextFile file;
  if (ReadTextFile(path, &file) != TextRead::kRead) return false;
  *lines = std::move(file.lines);
  return true;
}

// One value as the report writes it; false for a type the report leaves out.
bool ValueText(uint32_t type, const char* data, uint32_t length, std::string* text) {
  if (type == QREG_DWORD) {
    if (length != 4) return false;
    int32_t number = 0;
    std::memcpy(&number, data, sizeof number);
    *text = std::to_string(number);
    return true;
  }
  if (type != QREG_SZ && type != QREG_EXPAND_SZ) return false;
  std::string raw(data, length);
  raw = raw.substr(0, raw.find('\0'));
  if (type == QREG_EXPAND_SZ) {
    std::vector<char> expanded(kRegistryTextCap + 1);
    uint32_t needed = QREG_ExpandEnvironmentStrings(raw.c_str(), expanded.data(),
                                                    static_cast<uint32_t>(expanded.size()));
    if (needed == 0 || needed > expanded.size()) return false;
    raw.assign(expanded.data());
  }
  *text = raw.substr(0, kReportValueCap);
  return true;
}

}  // namespace

bool IsReportSecret(std::string_view name, std::string_view value) {
  return qfn::IsSecretName(Trimmed(name)) || qfn::IsCipherTag(Trimmed(value));
}

void SettingsReport::Add(std::string_view text) {
  if (truncated_) return;
  if (text_.size() + text.size() > kSettingsReportCap) {
    truncated_ = true;
    svcbase::LogWrite("Settings report larger than " + std::to_string(kSettingsReportCap) +
                      " bytes: the rest left out\n");
    return;
  }
  text_.append(text);
}

void SettingsReport::AddValue(std::string_view name, std::string_view separator,
                              std::string_view value) {
  std::string line(name);
  line.append(separator);
  line.append(IsReportSecret(name, value) ? qfn::MaskSecret(value) : std::string(value));
  line += '\n';
  Add(line);
}

void SettingsReport::AddFileLine(std::string_view line) {
  size_t equals = line.find('=');
  if (equals != std::string_view::npos) {
    AddValue(line.substr(0, equals), "=", line.substr(equals + 1));
    return;
  }
  std::string text = qfn::IsCipherTag(Trimmed(line)) ? qfn::MaskSecret(line) : std::string(line);
  Add(text + "\n");
}

int SettingsReport::WriteTo(const std::string& path) const {
  std::string bytes;
  bytes.reserve(text_.size() + text_.size() / 16);
  for (char c : text_) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return qfn::ReplaceFile(path, bytes, 0600);
}

std::string ReportDate() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char text[128] = {};
  if (c != static_cast<locale_t>(nullptr)) {
    strftime_l(text, sizeof text, "%A, %B %d, %Y, %H:%M", &local, c);
    freelocale(c);
  }
  return text;
}

void CServiceConfigObject::WriteReportHeader(SettingsReport* report) const {
  report->Add("Note: The data shown is for browsing purposes only.\n\n");
  report->Add("Configuration Information for:\n \"" + description_ + "\" as of " + ReportDate() +
              "\n");
}

void CServiceConfigObject::WriteServiceInfo(SettingsReport* report) const {
  CServiceNT* service = MainService();
  report->Add("\n[Service Information]\n");
  report->Add("ServiceName: " + (service ? service->GetName() : std::string()) + "\n");
  report->Add("DisplayName: " + (service ? service->GetDisplayName() : std::string()) + "\n");
  report->Add("ImagePath:   " + (service ? service->GetExecutablePath() : std::string()) + "\n");
  report->Add("StartupType: " + (service ? service->GetStartTypeText() : std::string()) + "\n");
  if (!startParameters_.empty()) report->Add("Startup Parms: " + startParameters_ + "\n");
  if (service == nullptr) return;
  std::string subkey = "SYSTEM\\CurrentControlSet\\Services\\" + service->GetName();
  WriteRegistryInfo(LocalMachine(), subkey,
                    "\n[Service Registry: HKEY_LOCAL_MACHINE\\" + subkey + "]\n", report,
                    service->GetMachine());
}

void CServiceConfigObject::WriteRegistryInfo(RegistryRoot root, const std::string& subkey,
                                             const std::string& heading, SettingsReport* report,
                                             const std::string& machine) {
  QREG_HKEY connected = nullptr;
  if (QREG_ConnectRegistry(machine.c_str(), root, &connected) != QREG_SUCCESS) return;
  bool headed = false;
  ForEachRegistryValue(connected, subkey, [&](const RegistryValue& value) {
    std::string text;
    if (!ValueText(value.type, value.data, value.length, &text)) return;
    if (!headed) report->Add(heading);
    headed = true;
    report->AddValue(value.name, ": ", text);
  });
}

void CServiceConfigObject::WriteConfigurationInfo(SettingsReport* report) const {
  std::string subkey =
      "SOFTWARE\\Quendal\\" + m_ProductCode + "\\" + versionKey_ + "\\" + task_ + "\\Configuration";
  WriteRegistryInfo(LocalMachine(), subkey,
                    "\n[Configuration Information: HKEY_LOCAL_MACHINE\\" + subkey + "]\n", report,
                    std::string());
}

void CServiceConfigObject::WriteEnvironmentRegistryInfo(SettingsReport* report) const {
  std::string subkey = EnvironmentKey();
  WriteRegistryInfo(LocalMachine(), subkey,
                    "\n[Environment Information: HKEY_LOCAL_MACHINE\\" + subkey + "]\n", report,
                    std::string());
}

std::string CServiceConfigObject::ReportedGlbSitePath() const {
  auto usable = [](const std::string& path) {
    return !path.empty() && access(path.c_str(), F_OK) == 0;
  };
  std::string named = GetEnvStringValue("QRP_GLBSITES");
  if (usable(BesideDescriptor(m_IniFilePath, named))) return named;
  if (usable(BesideDescriptor(m_IniFilePath, m_GlobalSitePath))) return m_GlobalSitePath;
  return BesideDescriptor(m_IniFilePath, "glb_site.txt");
}

void CServiceConfigObject::WriteGlbSiteInfo(const std::string& sitePath, SettingsReport* report) {
  report->Add("\n[Global Site Text Information]\n");
  report->Add("QRP_GLBSITES: " + sitePath + "\n");
  std::vector<std::string> lines;
  if (!ReadLines(qfn::NativePath(sitePath), &lines)) return;
  for (const std::string& line : lines) report->Add(line + "\n");
}

void CServiceConfigObject::WriteQFNENVPathInfo(SettingsReport* report) const {
  const std::string subkey = "SOFTWARE\\Quendal\\QFN_ENVPATH";
  QREG_HKEY opened = nullptr;
  if (QREG_OpenKey(LocalMachine(), subkey.c_str(), QREG_KEY_READ, &opened) != QREG_SUCCESS) return;
  QREG_CloseKey(opened);
  std::string program = HasService() ? MainService()->GetExecutableName() : std::string();
  size_t dot = program.rfind('.');
  if (dot != std::string::npos) program.erase(dot);
  std::string value;
  if (!ReadRegistryText(LocalMachine(), subkey, program, &value)) value.clear();
  report->Add("\n[QFN_ENVPATH Information: HKEY_LOCAL_MACHINE\\" + subkey + "]\n");
  report->AddValue(program, ":  ", value.substr(0, kReportValueCap));
}

void CServiceConfigObject::WriteEnvFileInfo(SettingsReport* report) const {
  std::vector<std::string> lines;
  if (!ReadLines(qfn::NativePath(m_EnvFilePath), &lines)) return;
  for (const std::string& line : lines)
    if (!line.empty() && line[0] != '*') report->AddFileLine(line);
}

void CServiceConfigObject::WriteEditFilesInfo(SettingsReport* report) const {
  std::vector<std::string> lines;
  if (!ReadDescriptorLines(qfn::NativePath(m_IniFilePath), &lines)) return;
  std::vector<std::string> paths;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("[EditFiles]") == std::string::npos) continue;
    for (size_t j = i + 1; j < lines.size(); ++j) {
      std::string path = TrimLine(lines[j]);
      if (!path.empty() && path[0] == '[') break;
      if (!path.empty() && path[0] != ';') paths.push_back(path);
    }
  }
  for (const std::string& path : paths) {
    std::string native = BesideDescriptor(m_IniFilePath, path);
    std::vector<std::string> content;
    if (!InsideHome(native, "edit file") || !ReadLines(native, &content)) continue;
    report->Add("\n[Edit File: " + path + "]\n");
    for (const std::string& line : content)
      if (!line.empty()) report->AddFileLine(line);
  }
}

void CServiceConfigObject::WriteEnvironmentInfo(SettingsReport* report) {
  report->Add("\n[Environment Variables]\n");
  for (const std::string& entry : qfn::MergedEnvironment()) report->AddFileLine(entry);
}

void CServiceConfigObject::WriteBuildLevelInfo(const std::string& levelFile,
                                               SettingsReport* report) {
  std::string native = qfn::NativePath(levelFile);
  if (!native.empty() && !InsideHome(native, "build-level file")) return;
  report->Add("\n[Service Build Level Information]\n");
  std::vector<std::string> lines;
  if (native.empty() || !ReadLines(native, &lines)) return;
  for (const std::string& line : lines) report->Add(line + "\n");
}

std::string CServiceConfigObject::ReportPath(const std::string& reportPath) const {
  return BesideDescriptor(m_IniFilePath, reportPath);
}

bool CServiceConfigObject::WriteSettingsReport(const std::string& reportPath) const {
  svcbase::MethodTrace trace("CServiceConfigObject::WriteSettingsReport", reportPath);
  SettingsReport report;
  WriteReportHeader(&report);
  WriteServiceInfo(&report);
  int error = report.WriteTo(qfn::NativePath(reportPath));
  if (error != 0) trace.Log(reportPath + " cannot be written: " + std::strerror(error));
  trace.SetExitText(error == 0 ? "true" : "false");
  return error == 0;
}

bool CServiceConfigObject::WriteFullReport(const std::string& reportPath,
                                           const std::string& levelFile) const {
  if (m_IniFilePath.empty()) return WriteSettingsReport(reportPath);
  svcbase::MethodTrace trace("CServiceConfigObject::WriteFullReport", reportPath);
  SettingsReport report;
  WriteReportHeader(&report);
  WriteServiceInfo(&report);
  WriteConfigurationInfo(&report);
  WriteEnvironmentRegistryInfo(&report);
  if (IsMalvoServer()) WriteGlbSiteInfo(ReportedGlbSitePath(), &report);
  WriteQFNENVPathInfo(&report);
  WriteEnvFileInfo(&report);
  if (!IsMalvoServer()) WriteEditFilesInfo(&report);
  WriteEnvironmentInfo(&report);
  WriteBuildLevelInfo(levelFile, &report);
  std::string path = ReportPath(reportPath);
  int error = report.WriteTo(path);
  if (error != 0) trace.Log(path + " cannot be written: " + std::strerror(error));
  trace.SetExitText(error == 0 ? "true" : "false");
  return error == 0;
}

}  // namespace svccomponents
