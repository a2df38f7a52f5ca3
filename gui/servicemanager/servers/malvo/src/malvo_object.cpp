// The monitoring server component object: construction, the file names beside its
// descriptor, the run list and hot-standby checks of its ENV file, the SOAP library, the
// level file, the settings report and the server's Environment key.
#include "svcmalvo/malvo_object.h"

#include <sys/stat.h>

#include "qfn/path.h"
#include "svcbase/install_root.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/component_registry.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/env_file.h"
#include "svccomponents/text_file.h"

namespace svcmalvo {

namespace {

// The Environment key's values are read into this many bytes with their NUL.
constexpr size_t kEnvironmentValueBuffer = 520;

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

bool Exists(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

}  // namespace

CMalvoObject::CMalvoObject(const std::string& directory, UpgradeState upgrade)
    : upgrade_(std::move(upgrade)) {
  svcbase::MethodTrace trace("CMalvoObject::CMalvoObject", directory);
  trace.Log("object creation " + directory + "\n");
  if (!SetServerDirectory(directory)) {
    trace.SetExitText("descriptor cannot be read");
    throw MalvoDirectoryError(directory);
  }
}

CMalvoObject::CMalvoObject(std::unique_ptr<svccomponents::CServiceNT> service)
    : CServiceConfigObject(std::move(service)) {}

CMalvoObject::CMalvoObject() = default;

CMalvoObject::~CMalvoObject() = default;

std::string CMalvoObject::ServerDirectory() const {
  size_t at = m_IniFilePath.find_last_of("\\/");
  return at == std::string::npos ? std::string() : m_IniFilePath.substr(0, at);
}

bool CMalvoObject::SetServerDirectory(const std::string& directory) {
  m_IniFilePath = directory + "/qhbmalvo.ini";
  return Initialize();
}

bool CMalvoObject::Initialize() {
  svcbase::MethodTrace trace("CMalvoObject::Initialize", m_IniFilePath);
  bool result = CServiceConfigObject::Initialize();
  BuildFileNames();
  CheckENVFile();
  if (servicePresent_) CheckHotStandby();
  CheckSOAPDll();
  installHome_ = svcbase::GetMovantaHome();
  if (upgrade_.upgrade) {
    previousInstallDate_ = upgrade_.versionDate;
    trace.Log("VerDate value=(" + previousInstallDate_ + ")\n");
  }
  trace.SetExitText(result ? "TRUE" : "FALSE");
  return result;
}

bool CMalvoObject::BuildFileNames() {
  const std::string directory = ServerDirectory();
  m_GlobalSitePath = directory + "/glb_site.txt";
  m_EnvFilePath = directory + "/qfnenv";
  m_EvantraFilePath = directory + "/EVANTRALIB/om_evantra.config";
  svcbase::LogWrite("CMalvoObject::BuildFileNames site list " + m_GlobalSitePath + ", ENV file " +
                    m_EnvFilePath + ", event console " + m_EvantraFilePath + "\n");
  return true;
}

bool CMalvoObject::CheckENVFile() {
  svcbase::MethodTrace trace("CMalvoObject::CheckENVFile", m_EnvFilePath);
  auditModule_ = false;
  svccomponents::TextFile file;
  if (m_EnvFilePath.empty() ||
      svccomponents::ReadTextFile(m_EnvFilePath, &file) != svccomponents::TextRead::kRead)
    return false;
  for (const std::string& line : file.lines) {
    if (line.empty() || line.front() == '*' || !Contains(line, "QLB_RUN")) continue;
    auditModule_ = Contains(line, kAuditModule);
    break;
  }
  trace.SetExitText(auditModule_ ? "TRUE" : "FALSE");
  return auditModule_;
}

void CMalvoObject::CheckHotStandby() {
  svcbase::MethodTrace trace("CMalvoObject::CheckHotStandby", m_EnvFilePath);
  svccomponents::TextFile file;
  if (svccomponents::ReadTextFile(m_EnvFilePath, &file) != svccomponents::TextRead::kRead) return;
  for (const std::string& line : file.lines)
    if (Contains(svccomponents::UpperCase(line), "MALVO_FTO=YES")) {
      hotStandby_ = true;
      break;
    }
  trace.SetExitText(hotStandby_ ? "hot standby" : "no hot standby");
}

bool CMalvoObject::CheckSOAPDll() {
  const std::string directory =
      libraryDirectory_.empty() ? qfn::LibraryDirectory() : libraryDirectory_;
  soapLibrary_ = Exists(directory + "/" + kSoapLibrary);
  svcbase::LogWrite("CMalvoObject::CheckSOAPDll " + directory + "/" + kSoapLibrary +
                    (soapLibrary_ ? " present\n" : " missing\n"));
  return soapLibrary_;
}

std::string CMalvoObject::GetLevelFile() const {
  std::string level = ServerDirectory() + "/qhbwimalvo.lvl";
  return Exists(level) ? level : std::string();
}

void CMalvoObject::WriteSettingsReport(const std::string& reportPath) {
  svcbase::MethodTrace trace("CMalvoObject::WriteSettingsReport", reportPath);
  WriteFullReport(reportPath, GetLevelFile());
}

std::string CMalvoObject::GetEnvironmentStringValue(const std::string& name) const {
  const std::string key = svccomponents::EnvironmentKeyPath(m_ProductCode, versionKey_, task_);
  std::string value;
  if (name.empty() ||
      !svccomponents::ReadRegistryText(svccomponents::LocalMachine(), key, name, &value) ||
      value.size() >= kEnvironmentValueBuffer / 2)
    value.clear();
  svcbase::LogWrite("CMalvoObject::GetEnvironmentStringValue " + key + " " +
                    svccomponents::LoggedValue(name, value) + "\n");
  return value;
}

svccomponents::ComponentPointer MakeMalvoObject(const std::string& directory) {
  return std::make_unique<CMalvoObject>(directory);
}

svccomponents::ComponentPointer MakeMalvoServiceObject(
    std::unique_ptr<svccomponents::CServiceNT> service) {
  return std::make_unique<CMalvoObject>(std::move(service));
}

void FillMalvoConstructors(svccomponents::ComponentConstructors* table) {
  table->malvoDirectory = MakeMalvoObject;
  table->malvoService = MakeMalvoServiceObject;
}

}  // namespace svcmalvo
