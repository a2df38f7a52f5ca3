// Accounts of event-log records and what this host stands for: SID texts of local users
// over the passwd database, and the switch that says whether the newer event-log service
// is present.
//
// SIDs: "S-1-22-1-<uid>" names the local user of that uid (domain: this computer's
// name); "S-1-5-18" is the local system account ("NT AUTHORITY\SYSTEM").
//
// Settings:
//   QUENDAL_EVENTLOG_NEW_SERVICE  Y: this host runs the newer event-log service (default N)
#pragma once

#include <cstdint>
#include <string>

namespace qevt {

// The SID text of the user the calling process runs as (its effective uid).
std::string ProcessUserSid();
// The SID text of a uid.
std::string UserSid(uint32_t uid);
// The account of a SID text on this machine (system null or empty; other systems are
// not looked up): true with its name and domain, false for a SID of no known account.
bool LookupAccountSid(const char* system, const std::string& sid, std::string* name,
                      std::string* domain);
// This computer's name: the host name without its domain.
std::string ComputerName();
// Whether the newer event-log service is present (the library a program would load to
// use it can be loaded).
bool NewEventLogServicePresent();

}  // namespace qevt
