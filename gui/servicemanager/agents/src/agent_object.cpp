// The agent component object: construction, the descriptor's transport placeholder, the
// site list and ENV file names, the level file, the hot-standby check, the settings report,
// the Java sections and the switch tool, and the agent's Environment key and ENV file values.
#include "svcagents/agent_object.h"

#include <sys/stat.h>

#include <cstring>

#include "qfn/safety.h"
#include "svcagents/program_runner.h"
#include "svcagents/switch_tool.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svcbase/module_name.h"
#include "svccomponents/component_registry.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/env_file.h"
#include "svccomponents/text_file.h"

namespace svcagents {

namespace {

using svccomponents::SameText;
using svccomponents::UpperCase;

// The Environment key's values are read into this many bytes with their NUL.
constexpr size_t kEnvironmentValueBuffer = 520;

std::string BareName(const std::string& value) {
  size_t at = value.find_last_of("\\/");
  return at == std::string::npos ? value : value.substr(at + 1);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether the transport text uses the protocol: its name followed by a blank is there and
// its "use:n" form is not.
bool Uses(const std::string& transport, const char* name) {
  std::string n(name);
  return !Contains(transport, n + " use:n") && Contains(transport, n + " ");
}

}  // namespace

void WipeText(std::string* text) { qfn::WipeSecret(text); }

void WipedText::Clear() { WipeText(&text_); }

bool IsDatabaseAgent(const std::string& productCode) {
  for (const char* code : {"QBV", "XJN", "QYL", "QXR"})
    if (SameText(productCode, code)) return true;
  return false;
}

bool HasHotStandbyServer(const std::string& transport, const std::string& serverList) {
  int protocols = 0;
  for (const char* name : {"IP", "SNA", "IP.PIPE", "IP.SPIPE"})
    if (Uses(transport, name)) ++protocols;
  int servers = 0;
  size_t start = 0;
  for (;;) {
    size_t end = serverList.find(';', start);
    if ((end == std::string::npos ? serverList.size() : end) > start) ++servers;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return servers > protocols;
}

CAgentObject::CAgentObject(const std::string& descriptor) {
  svcbase::MethodTrace trace("CAgentObject::CAgentObject", descriptor);
  trace.Log("object creation " + descriptor + "\n");
  m_IniFilePath = descriptor;
  promptInfo_ = false;
  Initialize();
  ReadCompareSystemVar();
}

CAgentObject::CAgentObject(std::unique_ptr<svccomponents::CServiceNT> service)
    : CServiceConfigObject(std::move(service)) {}

CAgentObject::CAgentObject() = default;

// The WipedText members zero the enciphered values; the names alone are logged.
CAgentObject::~CAgentObject() {
  if (!m_sPortalUserid.empty() || !m_sPortalPassword.empty() || !m_sWarehouseUserid.empty() ||
      !m_sWarehousePassword.empty() || !m_sAdminUserid.empty() || !m_sAdminPassword.empty())
    svcbase::LogWrite(
        "CAgentObject: clearing m_sPortalUserid, m_sPortalPassword, "
        "m_sWarehouseUserid, m_sWarehousePassword, m_sAdminUserid, "
        "m_sAdminPassword\n");
}

std::string CAgentObject::DescriptorDirectory() const {
  size_t at = m_IniFilePath.find_last_of("\\/");
  return at == std::string::npos ? m_IniFilePath : m_IniFilePath.substr(0, at);
}

bool CAgentObject::Initialize() {
  svcbase::MethodTrace trace("CAgentObject::Initialize", m_IniFilePath);
  bool result = CServiceConfigObject::Initialize();
  FixTransportPlaceholder();
  SetFileNames();
  if (servicePresent_) CheckHotStandby();
  std::vector<std::string> lines;
  if (svccomponents::ReadDescriptorLines(m_IniFilePath, &lines)) {
    ReadJavaSections(lines);
    for (const std::string& line : lines)
      if (SameText(line, "[StandAlone Only]")) m_bStandAloneOnly = true;
  }
  trace.SetExitText(result ? "TRUE" : "FALSE");
  return result;
}

void CAgentObject::FixTransportPlaceholder() const {
  if (transportVariable_.empty()) return;
  svccomponents::TextFile file;
  if (svccomponents::ReadTextFile(m_IniFilePath, &file) != svccomponents::TextRead::kRead) return;
  if (!RewriteTransportPlaceholder(transportVariable_, &file.lines)) return;
  int error = svccomponents::WriteTextFile(m_IniFilePath, file);
  svcbase::LogWrite(
      "CAgentObject: transport placeholder of " + m_IniFilePath +
      (error == 0 ? " written\n"
                  : " not written, left as it was: " + std::string(std::strerror(error)) + "\n"));
}

void CAgentObject::SetFileNames() {
  const std::string directory = DescriptorDirectory();
  m_GlobalSitePath = directory + "/glb_" + m_ProductCode;
  m_EnvFilePath = directory + "/" + (envName_.empty() ? m_ProductCode + "ENV" : envName_);
  databaseAgent_ = IsDatabaseAgent(m_ProductCode);
  const std::string task = UpperCase(task_);
  // A descriptor without a task gets no suffix ("glb_abc_.txt" names no instance).
  if (!task.empty() && Contains(UpperCase(BareName(m_IniFilePath)), task) && !databaseAgent_) {
    m_GlobalSitePath += "_" + task_;
    if (task != "PRIMARY") m_EnvFilePath += "_" + task_;
  }
  m_GlobalSitePath += ".txt";
  svcbase::LogWrite("CAgentObject: site list " + m_GlobalSitePath + ", ENV file " + m_EnvFilePath +
                    "\n");
}

bool CAgentObject::ReadJavaSections(const std::vector<std::string>& lines) {
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (Contains(lines[i], "[Java Switch File]")) {
      javaSwitchFile_ = svccomponents::TrimLine(lines[i + 1]);
      m_bJavaSwitch = true;
    }
    if (Contains(lines[i], "[Java Runtime File]")) {
      javaRuntimeFile_ = svccomponents::TrimLine(lines[i + 1]);
      m_bJavaSwitch = true;
    }
  }
  if (m_bJavaSwitch) {
    const std::string directory = DescriptorDirectory();
    javaSwitchFile_ = directory + "/" + BareName(javaSwitchFile_);
    javaRuntimeFile_ = directory + "/" + BareName(javaRuntimeFile_);
  }
  return true;
}

void CAgentObject::RunSwitchTool() {
  svcbase::MethodTrace trace("CAgentObject::RunSwitchTool", javaSwitchFile_);
  svcagents::RunSwitchTool(javaSwitchFile_, DescriptorDirectory());
}

std::string CAgentObject::GetLevelFileStem() const {
  return m_ProductCode == "QPS" ? "XUDWIDRM" : m_ProductCode + "WIRZD";
}

std::string CAgentObject::GetLevelFile() const {
  bool portal = SameText(m_ProductCode, "QZJ") || SameText(m_ProductCode, "QPS");
  std::string level = DescriptorDirectory() + "/" +
                      (portal ? std::string("xudwidrm") : m_ProductCode + "wirzd") + ".lvl";
  struct stat status {};
  return ::stat(level.c_str(), &status) == 0 ? level : std::string();
}

void CAgentObject::CheckHotStandby() {
  svcbase::MethodTrace trace("CAgentObject::CheckHotStandby", m_EnvFilePath);
  hotStandby_ = false;
  std::string transport = GetEnvironmentStringValue(transportVariable_);
  std::string servers = GetEnvironmentStringValue("JQ_MALVOLIST");
  svccomponents::TextFile file;
  if (svccomponents::ReadTextFile(m_EnvFilePath, &file) != svccomponents::TextRead::kRead) return;
  for (const std::string& line : file.lines) {
    size_t equals = line.find('=');
    if (Contains(line, "JQ_MALVOLIST=")) servers = line.substr(equals + 1);
    if (!transportVariable_.empty() && Contains(line, transportVariable_ + "="))
      transport = line.substr(equals + 1);
  }
  hotStandby_ = HasHotStandbyServer(transport, servers);
  trace.SetExitText(hotStandby_ ? "hot standby" : "no hot standby");
}

void CAgentObject::DeleteConnectionValues() const {
  svcbase::MethodTrace trace("CAgentObject::DeleteConnectionValues", m_ProductCode);
  for (const char* name : {"QRP_PORTS", "JQ_MALVOLIST", "QRPFC_ALIAS", "QRPFC_MODE",
                           "VEXO_CELL_NAME", "QRP_PARTITION", "QTR_WAPPC32"})
    DeleteEnvironmentValue(name);
}

bool CAgentObject::UnconfigureInstance() {
  DeleteConnectionValues();
  return CServiceConfigObject::UnconfigureInstance();
}

void CAgentObject::WriteComponentReport(const std::string& reportPath) {
  svcbase::MethodTrace trace("CAgentObject::WriteComponentReport", reportPath);
  WriteFullReport(reportPath, GetLevelFile());
}

std::string CAgentObject::GetEnvironmentStringValue(const std::string& name) const {
  const std::string key = svccomponents::EnvironmentKeyPath(m_ProductCode, versionKey_, task_);
  std::string value;
  if (name.empty() ||
      !svccomponents::ReadRegistryText(svccomponents::LocalMachine(), key, name, &value) ||
      value.size() >= kEnvironmentValueBuffer)
    value.clear();
  svcbase::LogWrite("CAgentObject::GetEnvironmentStringValue " + key + " " +
                    svccomponents::LoggedValue(name, value) + "\n");
  return value;
}

std::string CAgentObject::GetEnvFileValue(const std::string& name, bool fallback) const {
  std::string value;
  for (const std::string& path : {m_EnvFilePath, m_EnvFilePath + "_old"}) {
    svccomponents::TextFile file;
    if (!name.empty() &&
        svccomponents::ReadTextFile(path, &file) == svccomponents::TextRead::kRead) {
      for (const std::string& line : file.lines) {
        if (!Contains(line, name)) continue;
        size_t equals = line.rfind('=');
        if (equals != std::string::npos) value = line.substr(equals + 1);
        break;
      }
    }
    if (!value.empty() || !fallback) break;
  }
  return value;
}

svccomponents::ComponentPointer MakeAgentObject(const std::string& descriptor) {
  return std::make_unique<CAgentObject>(descriptor);
}

svccomponents::ComponentPointer MakeAgentServiceObject(
    std::unique_ptr<svccomponents::CServiceNT> service) {
  return std::make_unique<CAgentObject>(std::move(service));
}

void FillAgentConstructors(svccomponents::ComponentConstructors* table) {
  table->agentFile = MakeAgentObject;
  table->agentService = MakeAgentServiceObject;
}

}  // namespace svcagents
