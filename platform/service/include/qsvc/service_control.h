// Service control: the services of this host as their registry keys hold them
// (SYSTEM\CurrentControlSet\Services\<name>), where the service wrapper records their
// state, so that every process sees the same services.
//
// Values of a service's key: DisplayName (text), Type (service type bits; 0x100 the
// service may interact with the desktop), Start (2 automatic, 3 on demand, 4 disabled),
// ObjectName (the account it runs as), PasswordSet (1 once a password was given: no
// password is kept), State (the current state the wrapper recorded).
//
// Further values: ImagePath (the program and its arguments as written, split as a POSIX
// shell splits words, nothing expanded), DependOnService (the services it needs, a
// multi-string), StartTicks (the recorded process's start time in clock ticks since boot,
// beside ProcessId, so that a later process under the same id is not taken for it).
//
// Accounts: "LocalSystem"; a local account "name" or ".\name" that the passwd database
// knows; an account with a domain part ("DOMAIN\name") listed, one per line, in the file
// the setting QSVC_ACCOUNTS names. The right to log on as a service is held by the
// accounts listed in the file QSVC_LOGON_RIGHTS names.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qsvc/service_dispatcher.h"

namespace qsvc {

enum : uint32_t {
  kStartAutomatic = 2,
  kStartDemand = 3,
  kStartDisabled = 4,
};

// Error numbers of the calls below (SystemMessage has their texts).
enum : uint32_t {
  kErrorFileNotFound = 2,
  kErrorAccessDenied = 5,
  kErrorInvalidParameter = 87,
  kErrorServiceRequestTimeout = 1053,
  kErrorServiceAlreadyRunning = 1056,
  kErrorServiceDisabled = 1058,
  kErrorServiceNotActive = 1062,
  kErrorServiceExists = 1073,
  kErrorRpcServerUnavailable = 1722,
};

// Registers a stopped service of the own-process type run as LocalSystem: 0, or
// kErrorServiceExists, kErrorInvalidParameter for a bad name or start type, or
// kErrorAccessDenied when the registry refuses.
uint32_t Create(const std::string& name, const std::string& display_name,
                const std::string& image_path, uint32_t start_type);
bool SetStartType(const std::string& name, uint32_t start_type);
std::optional<std::string> ImagePath(const std::string& name);
// The names of DependOnService; empty when it has none.
std::optional<std::vector<std::string>> Dependencies(const std::string& name);
bool SetDependencies(const std::string& name, const std::vector<std::string>& services);

// The status the service's process recorded last (state, checkpoint, wait hint, exit
// codes); stopped when that process is gone. Nothing for an unknown service.
std::optional<ServiceStatus> QueryStatus(const std::string& name);

// Starts the service's program (see service_start.cpp for its environment) with the
// arguments passed through QSVC_START_PARAMETERS, and records it start pending under the
// child's process id before answering. 0, or kErrorServiceDoesNotExist,
// kErrorServiceDisabled, kErrorServiceAlreadyRunning, kErrorFileNotFound (no program),
// kErrorInvalidParameter (an ImagePath that cannot be split). The program is a child of the
// caller, which reaps it when it ends: started, when given, gets its process id.
uint32_t Start(const std::string& name, const std::vector<std::string>& arguments,
               pid_t* started = nullptr);

// Sends the stop control to the recorded process, only when its start ticks and program
// are the service's: 0, kErrorServiceNotActive when no such process runs (another process
// under that id is never signalled), kErrorInvalidParameter for another control, or
// kErrorServiceDoesNotExist.
uint32_t Control(const std::string& name, uint32_t control);

inline constexpr uint32_t kInteractive = 0x100;

struct ServiceInfo {
  std::string display_name;
  uint32_t state = 0;
  uint32_t type = 0;
  uint32_t start_type = 0;
  std::string account;
};

// True when the text can name a service: 1 to 256 characters without "\\" or "/".
bool IsServiceName(const std::string& name);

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
