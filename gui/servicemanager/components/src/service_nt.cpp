#include "svccomponents/service_nt.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "qreg/registry.h"
#include "qsvc/service_control.h"
#include "svcbase/child_reaper.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/message_box.h"
#include "svccomponents/service_clock.h"
#include "svccomponents/service_operations.h"
#include "texts.h"

namespace svccomponents {

namespace {

using std::chrono::milliseconds;

constexpr char kHalvex[] = "HALVEX1";
constexpr int kStartedString = 6225;
constexpr int kStoppedString = 6226;
constexpr int kStartPendingString = 6228;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool SilentMode() { return svcbase::TheConfigApp().silentMode; }

CServiceNT::CServiceNT(std::string machine, std::string name, std::string status,
                       std::string displayName)
    : machine_(std::move(machine)),
      name_(std::move(name)),
      status_(std::move(status)),
      displayName_(std::move(displayName)) {
  svcbase::LogWrite("CServiceNT::CServiceNT machine=" + machine_ + " name=" + name_ +
                    " status=" + status_ + " display=" + displayName_ + "\n");
}

bool CServiceNT::Reachable() const {
  QREG_HKEY root = nullptr;
  if (QREG_ConnectRegistry(machine_.c_str(), QREG_HKEY_LOCAL_MACHINE, &root) == QREG_SUCCESS)
    return true;
  LogSystemError("OpenSCManager", qsvc::kErrorRpcServerUnavailable);
  return false;
}

bool CServiceNT::IsStarted() const { return status_ == ProgramText(kStartedString, "Started"); }
bool CServiceNT::IsStopped() const { return status_ == ProgramText(kStoppedString, "Stopped"); }

bool CServiceNT::GetStartType(uint32_t* startType) const {
  if (!Reachable()) return false;
  std::optional<qsvc::ServiceInfo> info = qsvc::Lookup(name_);
  if (!info) return false;
  *startType = info->start_type;
  return true;
}

std::string CServiceNT::GetStartTypeText() const {
  uint32_t startType = 0;
  if (!GetStartType(&startType)) return std::string();
  switch (startType) {
    case qsvc::kStartAutomatic:
      return ProgramText(6233, "Auto");
    case qsvc::kStartDemand:
      return ProgramText(6234, "Manual");
    case qsvc::kStartDisabled:
      return ProgramText(6235, "Disabled");
    default:
      return std::string();
  }
}

bool CServiceNT::SetStartType(uint32_t startType) {
  return Reachable() && qsvc::SetStartType(name_, startType);
}

std::string CServiceNT::GetExecutableName() const {
  if (!Reachable()) return std::string();
  std::optional<std::string> image = qsvc::ImagePath(name_);
  if (!image) return std::string();
  std::string text = Upper(*image);
  text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                 : text.find_first_not_of(' '));
  if (!text.empty() && text[0] == '"')
    text = text.substr(
        1, text.find('"', 1) == std::string::npos ? std::string::npos : text.find('"', 1) - 1);
  else
    text = text.substr(0, text.find(' '));
  size_t separator = text.find_last_of("\\/");
  if (separator != std::string::npos) text.erase(0, separator + 1);
  size_t extension = text.find(".EXE");
  return extension == std::string::npos ? text : text.substr(0, extension);
}

std::string CServiceNT::GetExecutablePath() const {
  if (!Reachable()) return std::string();
  std::optional<std::string> image = qsvc::ImagePath(name_);
  if (!image || image->empty()) return std::string();
  if ((*image)[0] == '"') {
    size_t end = image->find('"', 1);
    return image->substr(1, end == std::string::npos ? std::string::npos : end - 1);
  }
  return image->substr(0, image->find(' '));
}

void CServiceNT::RefreshStatus() {
  if (!Reachable()) return;
  std::optional<qsvc::ServiceStatus> status = qsvc::QueryStatus(name_);
  if (status) status_ = ServiceStateText(status->current_state);
}

std::string CServiceNT::GetStateName() const {
  if (!Reachable()) return std::string();
  std::optional<qsvc::ServiceStatus> status = qsvc::QueryStatus(name_);
  return status ? ServiceStateName(status->current_state) : std::string();
}

bool CServiceNT::Stop() {
  uint32_t result = StopService(machine_, name_, displayName_);
  if (result == kStopDone)
    RefreshStatus();
  else if (result == kStopTimedOut)
    status_ = ProgramText(6229, "Stop Pending");
  else
    status_ = ProgramText(6227, "Unknown");
  return result == kStopDone;
}

bool CServiceNT::StartNTService(const std::vector<std::string>& arguments) {
  if (!Reachable() || !qsvc::Lookup(name_)) return false;
  pid_t program = -1;
  uint32_t error = qsvc::Start(name_, arguments, &program);
  if (error == 0) svcbase::ReapWhenEnded(program);
  if (error != 0) {
    std::string text = qsvc::SystemMessage(error);
    if (!SilentMode()) svcbase::ShowMessageBox(displayName_, text);
    svcbase::LogWrite("CServiceNT::StartNTService " + name_ + ": " + text + "\n");
    return false;
  }
  ServiceClock& clock = TheServiceClock();
  const auto started = clock.Now();
  const auto deadline = started + std::chrono::seconds(qfn::ReadSetting(kServiceStartTimeout));
  std::optional<qsvc::ServiceStatus> status = qsvc::QueryStatus(name_);
  if (!status) return false;
  bool pending = status->current_state == qsvc::kStartPending;
  int toleratedStops = 0;
  for (;;) {
    clock.Sleep(milliseconds(5000));
    status = qsvc::QueryStatus(name_);
    if (!status) return false;
    if (status->current_state == qsvc::kRunning) {
      status_ = ProgramText(kStartedString, "Started");
      return true;
    }
    if (status->current_state == qsvc::kStartPending) {
      pending = true;
    } else if (status->current_state == qsvc::kStopped) {
      if (pending || toleratedStops >= 5) {
        // Ended without running: the status shows it stopped, not the pending it showed.
        RefreshStatus();
        return false;
      }
      clock.Sleep(milliseconds(5000));
      ++toleratedStops;
    } else {
      return false;
    }
    status_ = ProgramText(kStartPendingString, "Start Pending");
    const auto now = clock.Now();
    if (name_ == kHalvex && now - started > milliseconds(600000)) {
      std::string text = ProgramText(
          6394,
          "HALVEX service is still pending start. \n\rCheck MOVANTA documentation for more "
          "details.\r\n");
      if (!SilentMode()) svcbase::ShowMessageBox(displayName_, text, svcbase::BoxIcon::kWarning);
      svcbase::LogWrite(text);
      return false;
    }
    if (now >= deadline) {
      svcbase::LogWrite("CServiceNT::StartNTService " + name_ + " still start pending after " +
                        std::to_string(qfn::ReadSetting(kServiceStartTimeout)) + " s\n");
      return false;
    }
  }
}

bool CServiceNT::StartServiceNoWait(const std::vector<std::string>& arguments) {
  pid_t program = -1;
  if (!Reachable() || qsvc::Start(name_, arguments, &program) != 0) return false;
  svcbase::ReapWhenEnded(program);
  status_ = ProgramText(kStartPendingString, "Start Pending");
  return true;
}

bool CServiceNT::SetDependencies(const std::vector<std::string>& names) {
  std::vector<std::string> given;
  for (const std::string& name : names)
    if (!name.empty()) given.push_back(name);
  if (given.empty() || !Reachable()) return false;
  return qsvc::SetDependencies(name_, given);
}

bool CServiceNT::GetDependencies(std::vector<std::string>* names) const {
  if (!Reachable()) return false;
  std::optional<std::vector<std::string>> dependencies = qsvc::Dependencies(name_);
  if (!dependencies) return false;
  names->insert(names->end(), dependencies->begin(), dependencies->end());
  return true;
}

bool CServiceNT::SetServiceType(uint32_t type) {
  return Reachable() && qsvc::ChangeConfig(name_, type, std::nullopt, std::nullopt);
}

bool CServiceNT::GetServiceType(uint32_t* type) const {
  if (!Reachable()) return false;
  std::optional<qsvc::ServiceInfo> info = qsvc::Lookup(name_);
  if (!info) return false;
  *type = info->type;
  return true;
}

bool CServiceNT::GetStartupAccount(std::string* account) const {
  if (!Reachable()) return false;
  std::optional<qsvc::ServiceInfo> info = qsvc::Lookup(name_);
  if (!info) return false;
  *account = info->account;
  svcbase::LogWrite("CServiceNT::GetStartupAccount user=" + *account + "\n");
  return true;
}

bool CServiceNT::SetStartupAccount(const std::string& user, const std::string* password) {
  if (!Reachable()) return false;
  std::optional<std::string> passed;
  if (user == "LocalSystem")
    passed = std::string();
  else if (password != nullptr)
    passed = *password;
  svcbase::LogWrite("CServiceNT::SetStartupAccount user=" + user + " password=" +
                    (!passed           ? "<NULL>"
                     : passed->empty() ? "<empty>"
                                       : "<xxx>") +
                    "\n");
  bool changed = qsvc::Lookup(name_) && qsvc::ChangeConfig(name_, std::nullopt, user, passed);
  if (changed && user != "LocalSystem") AllowLogonAsServiceForAccount(user);
  if (!changed) LogSystemError("ChangeServiceConfig", qsvc::kErrorServiceDoesNotExist);
  // The boxes show in every mode; the log keeps their text for a batch run too.
  std::string caption = ProgramText(6214, "Service Log On Change");
  std::string text =
      changed ? FillIn(ProgramText(6212, "{0}\nwill now log on as {1}.\n"), displayName_, user)
              : FillIn("QMXCF5107E Error in changing log on account for {0}.", displayName_);
  svcbase::LogWrite(caption + ": " + text + "\n");
  svcbase::ShowMessageBox(caption, text,
                          changed ? svcbase::BoxIcon::kInformation : svcbase::BoxIcon::kWarning);
  return changed;
}

const std::string* DialogPassword(const std::string& boxText, bool typedByUser) {
  if (!typedByUser && boxText == kUnchangedPassword) return nullptr;
  return &boxText;
}

}  // namespace svccomponents
