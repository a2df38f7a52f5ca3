// Event sources in the registry: a source of a log is the key
// SYSTEM\CurrentControlSet\Services\EventLog\<log>\<source> under HKEY_LOCAL_MACHINE; its
// message catalogues are REG_EXPAND_SZ values ("EventMessageFile", "CategoryMessageFile",
// each one or more paths separated by ";"). A log key may name a "PrimaryModule", the
// source whose catalogues serve sources without their own.
#pragma once

#include <cstdint>
#include <string>

namespace qevt {

// The key path of the event logs, and of one log.
constexpr const char* kEventLogKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog";
std::string LogKeyPath(const std::string& log);

struct SourceRegistration {
  std::string log = "Application";
  std::string source;
  std::string event_message_file;     // empty: no value
  std::string category_message_file;  // empty: no value
  uint32_t category_count = 0;        // 0: no value
};

// Creates the source's key with its values (REG_EXPAND_SZ paths, REG_DWORD
// "CategoryCount"); the registry's error number, 0 on success.
int32_t RegisterEventSourceInRegistry(const SourceRegistration& registration);
// Sets the log's "PrimaryModule" (REG_SZ).
int32_t SetPrimaryModule(const std::string& log, const std::string& source);
// The log a source is registered in ("Application" when none names it).
std::string LogOfSource(const std::string& source);
// Whether the log has a key of its own in the registry.
bool IsLogRegistered(const std::string& log);

}  // namespace qevt
