#include "svccomponents/service_config_object.h"

#include <utility>

#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svcbase/setuprt_dll.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_operations.h"
#include "texts.h"

namespace svccomponents {

namespace {

constexpr int kStartedText = 6225;

// Replaces every occurrence of the first token whose upper-case name occurs in text.
void Substitute(const std::vector<SubstitutionToken>& tokens, std::string* text) {
  for (const SubstitutionToken& token : tokens) {
    std::string name = UpperCase(token.name);
    if (name.empty()) continue;
    bool replaced = false;
    for (size_t at = text->find(name); at != std::string::npos;
         at = text->find(name, at + token.value.size())) {
      text->replace(at, name.size(), token.value);
      replaced = true;
    }
    if (replaced) return;
  }
}

}  // namespace

SubstitutionToken MakeSubstitutionToken(const std::string& line) {
  std::string token = "@";
  for (char c : line) token += c == '=' ? std::string("@=") : std::string(1, c);
  size_t equals = token.find('=');
  if (equals == std::string::npos) return {token, std::string()};
  return {token.substr(0, equals), token.substr(equals + 1)};
}

bool SplitStartParameters(const std::string& text, std::vector<std::string>* arguments) {
  arguments->clear();
  if (text.size() > kStartParametersCap) return false;
  for (size_t at = text.find_first_not_of(' '); at != std::string::npos;
       at = text.find_first_not_of(' ', at)) {
    size_t end = text.find(' ', at);
    if (arguments->size() == kStartArgumentsCap) {
      arguments->clear();
      return false;
    }
    arguments->push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return true;
}

CServiceConfigObject::CServiceConfigObject() {
  envFiles_.reserve(10);
  watchedNames_.reserve(10);
  watchedValues_.reserve(10);
}

CServiceConfigObject::CServiceConfigObject(std::unique_ptr<CServiceNT> service)
    : CServiceConfigObject() {
  if (service == nullptr) return;
  description_ = service->GetDisplayName();
  service_ = std::move(service);
  servicePresent_ = true;
}

CServiceConfigObject::~CServiceConfigObject() { RemoveAllServices(); }

bool CServiceConfigObject::Initialize() {
  svcbase::MethodTrace trace("CServiceConfigObject::Initialize", m_IniFilePath);
  servicePresent_ = hotStandby_ = noC_ = template_ = instance_ = false;
  startParametersFlag_ = m_bENVOnly = databaseAgent_ = promptInfo_ = ss_ = false;
  httpLine_.clear();
  envName_.clear();
  envFiles_.clear();
  std::vector<std::string> lines;
  if (!ReadDescriptorLines(m_IniFilePath, &lines)) {
    trace.SetExitText("FALSE");
    return false;
  }
  ReadIdentity(lines);
  ReadVersionFile();
  ReadServiceData(lines);
  ReadSectionFlags(lines);
  ReadEnvFilesSection(lines);
  ReadHTTPSection(lines);
  ReadTransportVariable(lines);
  trace.SetExitText("TRUE");
  return true;
}

bool CServiceConfigObject::ReadIdentity(const std::vector<std::string>& lines) {
  static const char* const kKeys[] = {
      "ZelTask=", "ZelProd=", "ZelVers=", "ZelDesc=", "QvrDesc=", "QvrVers=", "ZelEnv="};
  std::string preferredDescription;
  std::string* const targets[] = {&task_,        &m_ProductCode,        &versionKey_,
                                  &description_, &preferredDescription, &version_,
                                  &envName_};
  bool found = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!SameText(TrimLine(lines[i]), "[Identity]")) continue;
    found = true;
    int matches = 0;
    for (++i; i < lines.size() && matches < 7; ++i) {
      std::string line = TrimLine(lines[i]);
      if (line.empty()) continue;
      if (line[0] == '[') break;
      for (size_t key = 0; key < std::size(kKeys); ++key) {
        size_t at = line.find(kKeys[key]);
        if (at == std::string::npos) continue;
        *targets[key] = line.substr(at + std::char_traits<char>::length(kKeys[key]));
        ++matches;
      }
    }
    --i;  // the line that ended the section may open another one
  }
  if (!preferredDescription.empty()) description_ = preferredDescription;
  if (version_.empty()) version_ = versionKey_;
  if (releaseLevel_.empty()) releaseLevel_ = version_;
  return found;
}

bool CServiceConfigObject::ReadServiceData(const std::vector<std::string>& lines) {
  std::vector<std::string> entries;
  for (const std::string& line : SectionLines(lines, "[Services]", SectionEnd::kBracket)) {
    size_t at = line.find("Add=");
    if (at != std::string::npos) entries.push_back("[" + line.substr(at + 4) + "]");
  }
  if (entries.empty()) return false;

  std::vector<SubstitutionToken> tokens;
  bool collecting = false;
  for (const std::string& line : lines) {
    if (collecting && !line.empty() && line[0] == '[') collecting = false;
    if (line.size() >= 8 && StartsWithNoCase(line, "service=")) {
      std::string value = UpperCase(line.substr(8));
      value = value.substr(0, value.find(".EXE"));
      value = value.substr(0, value.find(' '));
      serviceProgram_ = value;
      size_t underscore = value.find('_');
      if (underscore != std::string::npos) {
        instanceName_ = value.substr(underscore + 1);
        value.resize(underscore);
      }
      serviceProgram_ += ".EXE";
      serviceBaseProgram_ = value + ".EXE";
      if (instanceName_.find('@') != std::string::npos) {
        Substitute(tokens, &instanceName_);
        Substitute(tokens, &serviceProgram_);
      }
      break;
    }
    if (collecting && !line.empty() && line[0] != ';' && line[0] != '#')
      tokens.push_back(MakeSubstitutionToken(line));
    if (SameText(line, "[Identity]")) collecting = true;
  }

  std::vector<std::string> names(entries.size());
  int open = -1;
  for (const std::string& raw : lines) {
    if (open >= 0) {
      if (raw.empty()) continue;
      if (raw[0] != '[') {
        if (raw.rfind("Name=", 0) == 0) {
          names[open] = raw.substr(5);
        } else if (UpperCase(raw).find("STARTUPPARMS=") != std::string::npos) {
          startParametersFlag_ = true;
          startParameters_ = raw.substr(raw.find('=') + 1);
        }
        continue;
      }
      open = -1;
    }
    std::string header = TrimLine(raw);
    for (size_t entry = 0; entry < entries.size(); ++entry)
      if (SameText(header, entries[entry])) {
        open = static_cast<int>(entry);
        break;
      }
  }

  // Read again, the descriptor names the further services anew: none is held twice.
  RemoveAllServices();
  for (size_t entry = 0; entry < names.size(); ++entry) {
    std::string name = names[entry];
    size_t at = UpperCase(name).find("@ZELTASK@");
    if (at != std::string::npos) name.replace(at, 9, task_);
    std::unique_ptr<CServiceNT> service = ObtainService("", name);
    if (entry == 0) {
      servicePresent_ = service != nullptr;
      service_ = std::move(service);
    } else if (service != nullptr) {
      services_.push_back(std::move(service));
    }
  }
  return true;
}

void CServiceConfigObject::ReadSectionFlags(const std::vector<std::string>& lines) {
  noC_ = template_ = instance_ = m_bENVOnly = configureStartParameters_ = false;
  m_lStartupType = 2;
  const std::pair<const char*, bool*> markers[] = {
      {"[NoC]", &noC_},
      {"[Template]", &template_},
      {"[Instance]", &instance_},
      {"[QVRENV]", &m_bENVOnly},
      {"[Qvrprompt Info]", &promptInfo_},
      {"[SS]", &ss_},
      {"[Configure StartUpParms]", &configureStartParameters_}};
  for (const std::string& raw : lines) {
    std::string line = TrimLine(raw);
    for (const auto& [marker, flag] : markers)
      if (SameText(line, marker)) *flag = true;
    if (SameText(line, "[StartManual]")) m_lStartupType = 3;
  }
}

void CServiceConfigObject::ReadEnvFilesSection(const std::vector<std::string>& lines) {
  for (std::string& line : SectionLines(lines, "[ENV_Files]", SectionEnd::kBracketOrSemicolon))
    envFiles_.push_back(std::move(line));
}

void CServiceConfigObject::ReadHTTPSection(const std::vector<std::string>& lines) {
  std::vector<std::string> section = SectionLines(lines, "[HTTP]", SectionEnd::kBracketOrSemicolon);
  if (!section.empty()) httpLine_ = section.front();
}

void CServiceConfigObject::ReadTransportVariable(const std::vector<std::string>& lines) {
  for (const std::string& line :
       SectionLines(lines, "[Local Settings]", SectionEnd::kBracketOrSemicolon)) {
    if (line.find("QRP_FAMILIES") == std::string::npos &&
        line.find("QTR_TRANSPORT") == std::string::npos)
      continue;
    transportVariable_ = line.substr(0, line.find('='));
    return;
  }
}

std::string CServiceConfigObject::GetServiceStatus() const {
  return HasService() ? service_->GetStatus() : std::string();
}

std::string CServiceConfigObject::GetStartupTypeText() const {
  return HasService() ? service_->GetStartTypeText() : std::string();
}

long CServiceConfigObject::GetStartupType() const {
  uint32_t type = 0;
  if (!HasService() || !service_->GetStartType(&type)) return -1;
  return static_cast<long>(type);
}

bool CServiceConfigObject::IsStarted() const { return HasService() && service_->IsStarted(); }

std::string CServiceConfigObject::GetServiceName() const {
  return HasService() ? service_->GetName() : std::string();
}

std::string CServiceConfigObject::GetServiceStateName() const {
  return HasService() ? service_->GetStateName() : std::string();
}

void CServiceConfigObject::RefreshStatus() {
  if (HasService()) service_->RefreshStatus();
}

bool CServiceConfigObject::IsInteractive() const {
  uint32_t type = 0;
  return HasService() && service_->GetServiceType(&type) && (type & 0x100) != 0;
}

bool CServiceConfigObject::SetServiceType(uint32_t type) {
  return HasService() && service_->SetServiceType(type);
}

bool CServiceConfigObject::SetStartup(uint32_t startupType) {
  svcbase::MethodTrace trace("CServiceConfigObject::SetStartup", std::to_string(startupType));
  if (!HasService() || !service_->SetStartType(startupType)) {
    trace.SetExitText("FALSE");
    return false;
  }
  for (const auto& service : services_) service->SetStartType(startupType);
  trace.SetExitText("TRUE");
  return true;
}

void CServiceConfigObject::RestoreStartupSettings(long startupType, bool interactive) {
  constexpr uint32_t kInteractiveOwnProcess = 0x110;
  SetStartup(static_cast<uint32_t>(startupType));
  if (interactive) SetServiceType(kInteractiveOwnProcess);
}

bool CServiceConfigObject::StartService(bool wait) {
  svcbase::MethodTrace trace("CServiceConfigObject::StartService", GetServiceName());
  if (!HasService()) {
    trace.SetExitText("FALSE");
    return false;
  }
  std::vector<std::string> arguments;
  if (startParametersFlag_ && !startParameters_.empty() &&
      !SplitStartParameters(startParameters_, &arguments)) {
    trace.Log("refused: the start parameters pass " + std::to_string(kStartParametersCap) +
              " characters or " + std::to_string(kStartArgumentsCap) + " words");
    trace.SetExitText("FALSE");
    return false;
  }
  bool started =
      wait ? service_->StartNTService(arguments) : service_->StartServiceNoWait(arguments);
  for (const auto& service : services_) service->StartNTService({});
  if (!started) {
    trace.SetExitText("FALSE");
    return false;
  }
  service_->SetStatus(ProgramText(kStartedText, "Started"));
  trace.SetExitText("TRUE");
  return true;
}

bool CServiceConfigObject::StopService() {
  svcbase::MethodTrace trace("CServiceConfigObject::StopService", GetServiceName());
  if (!HasService()) {
    trace.SetExitText("FALSE");
    return false;
  }
  bool stopped = service_->Stop();
  for (const auto& service : services_) service->Stop();
  trace.SetExitText(stopped ? "TRUE" : "FALSE");
  return stopped;
}

bool CServiceConfigObject::Unconfigure(bool removeService) {
  svcbase::MethodTrace trace("CServiceConfigObject::Unconfigure", m_IniFilePath);
  if (!HasService()) return false;
  StopService();
  bool removed = false;
  svcbase::CSetuprtDLL runtime;
  // The descriptor's path is absolute: the runtime needs no current directory for it.
  if (runtime.Init("", "qvr.ini", "", 1, 0, 0))
    removed =
        runtime.DllRemove(m_IniFilePath, removeService && !svcbase::TheConfigApp().servicePreserve);
  service_.reset();
  RemoveAllServices();
  servicePresent_ = false;
  trace.SetExitText(removed ? "TRUE" : "FALSE");
  return removed;
}

}  // namespace svccomponents
