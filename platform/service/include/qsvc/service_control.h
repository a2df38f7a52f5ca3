// Service control: the services of this host as their registry keys hold them
// (SYSTEM\CurrentControlSet\Services\<name>), where the service wrapper records their
// state, so that every process sees the same services.
//
// Values of a service's key: DisplayName (text), Type (service type bits; 0x100 the
// service may interact with the desktop), Start (2 automatic, 3 on demand, 4 disabled),
// ObjectName (the account it runs as), PasswordSet (1 once a password was given: no
// password is kept), State (the current state the wrapper recorded).
//
// Accounts: "LocalSystem"; a local account "name" or ".\name" that the passwd database
// knows; an account with a domain part ("DOMAIN\name") listed, one per line, in the file
// the setting QSVC_ACCOUNTS names. The right to log on as a service is held by the
// accounts listed in the file QSVC_LOGON_RIGHTS names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qsvc {

inline constexpr uint32_t kInteractive = 0x100;

struct ServiceInfo {
  std::string display_name;
  uint32_t state = 0;
  uint32_t type = 0;
  uint32_t start_type = 0;
  std::string account;
};

// The service's information, or nothing when there is no such service.
std::optional<ServiceInfo> Lookup(const std::string& name);

// One registered service as a listing of all services shows it.
struct ServiceEntry {
  std::string name;  // the name of its key
  std::string display_name;
  uint32_t state = 0;  // qsvc::ServiceState; 1 (stopped) when its process has ended
  uint32_t pid = 0;    // the process that reported the state; 0 when stopped
};

// Every registered service, in name order. The state a service's process recorded last
// stands only while that process lives: a service whose process ended without
// reporting it (killed, crashed) reads stopped.
std::vector<ServiceEntry> ListServices();

// Changes what is given and keeps what is not (nullopt). False when the service does not
// exist or the registry refuses the change. A password only marks PasswordSet.
bool ChangeConfig(const std::string& name, std::optional<uint32_t> type, std::optional<std::string> account,
                  std::optional<std::string> password);

// Deletes the service's key; an absent service counts as deleted.
bool Delete(const std::string& name);

// Whether the account exists on this host (see above).
bool AccountExists(const std::string& account);
bool HasLogonRight(const std::string& account);
// Adds the account to the logon-right file; true when it holds the right afterwards.
bool GrantLogonRight(const std::string& account);

}  // namespace qsvc
