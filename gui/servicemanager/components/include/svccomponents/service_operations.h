// The process-wide service operations: the services of a machine, one service, the stop
// routine, state texts, the logon right, the user's groups and error logging.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "svccomponents/service_nt.h"

namespace svccomponents {

enum : uint32_t {
  kStopFailed = 0,
  kStopDone = 1,
  kStopTimedOut = 1460,
};

// At most *count services (all states); *count gets the number made.
bool ObtainServices(const std::string& machine, std::vector<std::unique_ptr<CServiceNT>>* services,
                    size_t* count, uint32_t* error = nullptr);
// RefreshStatus of each of services, from one read of all of this machine's services; a
// service the read does not list by its name (or of another machine) is refreshed alone.
void RefreshStatuses(const std::vector<std::unique_ptr<CServiceNT>>& services);
std::unique_ptr<CServiceNT> ObtainService(const std::string& machine, const std::string& name);
uint32_t StopService(const std::string& machine, const std::string& name,
                     const std::string& displayName);
std::string ServiceStateText(uint32_t state);
std::string ServiceStateName(uint32_t state);

bool AllowLogonAsService(const std::string* domain, const std::string& account);
bool AllowLogonAsServiceForAccount(const std::string& account);

// The user's groups, set by IsUserAdministrator.
struct UserGroups {
  bool administrators = false;
  bool powerUsers = false;
  bool users = false;
  bool guests = false;
};
inline constexpr qfn::TextSetting kAdminGroups{
    "QSVC_ADMIN_GROUPS", "sudo",
    "groups (blank- or comma-separated) whose members administer services"};
inline constexpr qfn::TextSetting kPowerUserGroups{"QSVC_POWER_USER_GROUPS", "",
                                                   "groups whose members are power users"};
inline constexpr qfn::TextSetting kGuestGroups{"QSVC_GUEST_GROUPS", "",
                                               "groups whose members are guests"};
// Reads the user's groups into TheUserGroups; false when they cannot be read (the user has no
// entry in the account database).
bool IsUserAdministrator();
const UserGroups& TheUserGroups();

bool LogSystemError(const std::string& operation, uint32_t error);
bool CheckLsaStatus(const std::string& operation, uint32_t status);

}  // namespace svccomponents
