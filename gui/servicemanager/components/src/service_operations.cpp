#include "svccomponents/service_operations.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "qfn/settings.h"
#include "qreg/registry.h"
#include "qsvc/service_control.h"
#include "svcbase/log.h"
#include "svcbase/message_box.h"
#include "svccomponents/service_clock.h"
#include "texts.h"

namespace svccomponents {

namespace {

using std::chrono::milliseconds;

constexpr char kHalvex[] = "HALVEX1";

bool ThisHost(const std::string& machine) {
  QREG_HKEY root = nullptr;
  return QREG_ConnectRegistry(machine.c_str(), QREG_HKEY_LOCAL_MACHINE, &root) == QREG_SUCCESS;
}

void Log(const std::string& text) { svcbase::LogWrite(text + "\n"); }

// The names of a group setting: blank- or comma-separated.
std::vector<std::string> GroupNames(const qfn::TextSetting& setting) {
  const char* value = qfn::ReadSetting(setting);
  std::string text = value != nullptr ? value : "";
  std::replace(text.begin(), text.end(), ',', ' ');
  std::istringstream words(text);
  std::vector<std::string> names;
  for (std::string name; words >> name;) names.push_back(name);
  return names;
}

UserGroups& Groups() {
  static UserGroups groups;
  return groups;
}

}  // namespace

bool ObtainServices(const std::string& machine, std::vector<std::unique_ptr<CServiceNT>>* services,
                    size_t* count, uint32_t* error) {
  if (!ThisHost(machine)) {
    if (error != nullptr) *error = qsvc::kErrorRpcServerUnavailable;
    return LogSystemError("OpenSCManager", qsvc::kErrorRpcServerUnavailable);
  }
  const size_t room = *count;
  size_t made = 0;
  for (const qsvc::ServiceEntry& entry : qsvc::ListServices()) {
    if (made >= room) break;
    services->push_back(std::make_unique<CServiceNT>(
        machine, entry.name, ServiceStateText(entry.state), entry.display_name));
    ++made;
  }
  *count = made;
  return true;
}

void RefreshStatuses(const std::vector<std::unique_ptr<CServiceNT>>& services) {
  std::unordered_map<std::string, uint32_t> states;
  if (!services.empty())
    for (const qsvc::ServiceEntry& entry : qsvc::ListServices()) states[entry.name] = entry.state;
  for (const std::unique_ptr<CServiceNT>& service : services) {
    auto found = states.find(service->GetName());
    if (found != states.end() && ThisHost(service->GetMachine()))
      service->SetStatus(ServiceStateText(found->second));
    else
      service->RefreshStatus();
  }
}

std::unique_ptr<CServiceNT> ObtainService(const std::string& machine, const std::string& name) {
  if (!ThisHost(machine)) {
    LogSystemError("OpenSCManager", qsvc::kErrorRpcServerUnavailable);
    return nullptr;
  }
  std::optional<qsvc::ServiceInfo> info = qsvc::Lookup(name);
  std::optional<qsvc::ServiceStatus> status = qsvc::QueryStatus(name);
  if (!info || !status) return nullptr;
  return std::make_unique<CServiceNT>(machine, name, ServiceStateText(status->current_state),
                                      info->display_name.substr(0, 259));
}

uint32_t StopService(const std::string& machine, const std::string& name,
                     const std::string& displayName) {
  if (!ThisHost(machine)) {
    Log("OpenSCManager failed with error code: " +
        std::to_string(qsvc::kErrorRpcServerUnavailable));
    return kStopFailed;
  }
  uint32_t error = qsvc::Control(name, qsvc::kControlStop);
  if (error == qsvc::kErrorServiceDoesNotExist) {
    Log("OpenService failed with error code: " + std::to_string(error));
    return kStopFailed;
  }
  if (error == qsvc::kErrorServiceNotActive) {
    Log("Service is not active");
    return kStopDone;
  }
  if (error == qsvc::kErrorServiceRequestTimeout) {
    Log("SERVICE_CONTROL_STOP timed out, waiting");
  } else if (error != 0) {
    Log("SERVICE_CONTROL_STOP failed with error code: " + std::to_string(error));
    return kStopFailed;
  }
  ServiceClock& clock = TheServiceClock();
  const milliseconds limit(name == kHalvex ? 600000 : 90000);
  const auto deadline = clock.Now() + limit;
  std::optional<qsvc::ServiceStatus> status = qsvc::QueryStatus(name);
  bool first = true;
  uint32_t state = 0;
  uint32_t checkpoint = 0;
  for (;;) {
    if (!status) {
      Log("QueryServiceStatus failed with error code: " +
          std::to_string(qsvc::kErrorServiceDoesNotExist));
      return kStopFailed;
    }
    if (status->current_state == qsvc::kStopped) {
      Log("Service successfully stopped");
      return kStopDone;
    }
    if (clock.Now() > deadline) {
      Log("Exiting with ERROR_TIMEOUT, values: limit " + std::to_string(limit.count()) + " ms");
      if (name == kHalvex) {
        std::string text = ProgramText(
            6393,
            "HALVEX service is still pending stop. \n\rCheck MOVANTA documentation for more "
            "details.\r\n");
        if (!SilentMode()) svcbase::ShowMessageBox(displayName, text, svcbase::BoxIcon::kWarning);
        svcbase::LogWrite(text);
      }
      return kStopTimedOut;
    }
    if (first || status->current_state != state) {
      first = false;
      state = status->current_state;
      checkpoint = status->checkpoint;
    } else if (status->checkpoint < checkpoint) {
      Log("Exiting with bad checkpoint, values: " + std::to_string(checkpoint) + " " +
          std::to_string(status->checkpoint));
      return kStopFailed;
    } else {
      checkpoint = status->checkpoint;
    }
    const uint32_t hint = status->wait_hint / 10;
    clock.Sleep(milliseconds(std::clamp<uint32_t>(hint, 1000, 10000)));
    status = qsvc::QueryStatus(name);
  }
}

std::string ServiceStateText(uint32_t state) {
  switch (state) {
    case 1:
      return ProgramText(6226, "Stopped");
    case 2:
      return ProgramText(6228, "Start Pending");
    case 3:
      return ProgramText(6229, "Stop Pending");
    case 4:
      return ProgramText(6225, "Started");
    case 5:
      return ProgramText(6230, "Continue Pending");
    case 6:
      return ProgramText(6231, "Pause Pending");
    case 7:
      return ProgramText(6232, "Paused");
    default:
      return ProgramText(6227, "Unknown");
  }
}

std::string ServiceStateName(uint32_t state) {
  static const char* const kNames[] = {
      "SERVICE_STOPPED", "SERVICE_START_PENDING",    "SERVICE_STOP_PENDING",
      "SERVICE_RUNNING", "SERVICE_CONTINUE_PENDING", "SERVICE_PAUSE_PENDING",
      "SERVICE_PAUSED"};
  return state >= 1 && state <= 7 ? kNames[state - 1] : "";
}

bool AllowLogonAsService(const std::string* domain, const std::string& account) {
  const std::string qualified = domain != nullptr ? *domain + "\\" + account : account;
  if (!qsvc::AccountExists(qualified)) return LogSystemError("LookupAccountName", 1332);
  if (qsvc::HasLogonRight(qualified)) {
    Log(qualified + " already holds SeServiceLogonRight");
    return true;
  }
  Log("Adding SeServiceLogonRight for " + qualified);
  bool granted = CheckLsaStatus("LsaAddAccountRights", qsvc::GrantLogonRight(qualified) ? 0 : 5);
  std::string text =
      FillIn(granted ? ProgramText(6297, "{0} has been granted the right to log on as a service.")
                     : ProgramText(6298, "Unable to grant {0} the right to log on as a service."),
             qualified);
  Log(text);
  if (!SilentMode()) svcbase::ShowMessageBox(std::string(), text);
  return granted;
}

bool AllowLogonAsServiceForAccount(const std::string& account) {
  size_t slash = account.find('\\');
  if (slash == std::string::npos) return AllowLogonAsService(nullptr, account);
  const std::string domain = account.substr(0, slash);
  return AllowLogonAsService(&domain, account.substr(slash + 1));
}

bool IsUserAdministrator() {
  UserGroups groups;
  groups.users = true;
  const uid_t uid = geteuid();
  std::vector<std::string> memberOf;
  // Groups that cannot be read leave a plain user (the launcher's window goes on with it).
  Groups() = groups;
  const passwd* user = getpwuid(uid);
  if (user == nullptr) return false;
  int count = 64;
  std::vector<gid_t> ids(static_cast<size_t>(count));
  if (getgrouplist(user->pw_name, user->pw_gid, ids.data(), &count) < 0 && count > 0) {
    ids.resize(static_cast<size_t>(count));
    if (getgrouplist(user->pw_name, user->pw_gid, ids.data(), &count) < 0) return false;
  }
  ids.resize(static_cast<size_t>(std::max(count, 0)));
  for (gid_t id : ids)
    if (const group* entry = getgrgid(id)) memberOf.emplace_back(entry->gr_name);
  auto member = [&memberOf](const qfn::TextSetting& setting) {
    for (const std::string& name : GroupNames(setting))
      if (std::find(memberOf.begin(), memberOf.end(), name) != memberOf.end()) return true;
    return false;
  };
  groups.administrators = uid == 0 || member(kAdminGroups);
  groups.powerUsers = member(kPowerUserGroups);
  groups.guests = member(kGuestGroups);
  Groups() = groups;
  return true;
}

const UserGroups& TheUserGroups() { return Groups(); }

bool LogSystemError(const std::string& operation, uint32_t error) {
  if (error == 0) return true;
  std::string text = qsvc::SystemMessage(error);
  Log(operation + " error " + std::to_string(error) + ": " + text);
  return false;
}

bool CheckLsaStatus(const std::string& operation, uint32_t status) {
  // The policy's statuses here are already error numbers: 0 or a mapped one.
  if (status == 0) return true;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", status);
  Log(operation + " status " + hex + " error " + std::to_string(status));
  return LogSystemError(operation, status);
}

}  // namespace svccomponents
