// Service control over the registry stand-in (see service_control.h).
#include "qsvc/service_control.h"

#include <pwd.h>
#include <signal.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "procfs/procfs.h"
#include "qfn/bss1.h"
#include "qfn/regular_file.h"
#include "qreg/registry.h"
#include "qsvc/service_dispatcher.h"
#include "service_key.h"

namespace qsvc {
namespace {

// Compares byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values other than EOF, which a plain char above 127 can become.
bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// ".\name" is the local account "name".
std::string Local(const std::string& account) {
  // Searching backwards from position 0 can match only at the start: ".\root" becomes "root",
  // while "EXAMPLE\root" stays whole.
  return account.rfind(".\\", 0) == 0 ? account.substr(2) : account;
}

// An account list is a line per account.
constexpr size_t kMaxAccountListBytes = 1u << 20;

// The file is read anew on each call, so a line appended by GrantLogonRight is seen by the next
// one. An unset or empty setting and an unreadable file both mean not listed.
bool Listed(const char* setting, const std::string& account) {
  const char* file = BSS1_GetEnv(setting, nullptr);
  if (!file || !*file) return false;
  // Only a regular file: a FIFO or a device named by the setting would hold the caller.
  std::string text;
  if (qfn::ReadRegularFile(file, kMaxAccountListBytes, &text) != 0) return false;
  std::istringstream in(text);
  std::string line;
  // Both sides pass through Local, so ".\name" in the file matches "name" and the reverse. The
  // rest of the line must match in full, spaces included.
  while (std::getline(in, line))
    if (EqualsNoCase(Local(line), Local(account))) return true;
  return false;
}

}  // namespace

bool ProcessAlive(uint32_t pid) {
  // To kill, 0 and negative numbers mean process groups, and a value above INT32_MAX would turn
  // negative as a pid_t.
  if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return false;
  // Signal 0 only tests for the process. EPERM means that it exists but belongs to someone else,
  // so it counts as alive.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  std::optional<procfs::ProcessStat> stat = procfs::ReadProcessStat(static_cast<int>(pid));
  // When the process's state cannot be read, the answer from kill stands.
  return !stat || (stat->state != 'Z' && stat->state != 'X');
}

bool IsServiceName(const std::string& name) { return ValidName(name); }

// The state is the recorded number, not checked against the process as QueryStatus and
// ListServices do. Missing values read as 0 or empty.
std::optional<ServiceInfo> Lookup(const std::string& name) {
  Key key(name, QREG_KEY_READ);
  if (!key.get()) return std::nullopt;
  ServiceInfo info;
  info.display_name = key.Text("DisplayName");
  info.state = key.Number("State");
  info.type = key.Number("Type");
  info.start_type = key.Number("Start");
  info.account = key.Text("ObjectName");
  return info;
}

std::vector<ServiceEntry> ListServices() {
  std::vector<ServiceEntry> services;
  QREG_HKEY root = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", QREG_KEY_READ,
                   &root) != QREG_SUCCESS)
    return services;
  // One read for all services: their keys' values come together.
  auto take = [](void* context, const char* subkey, const char* name, uint32_t, const void* data,
                 uint32_t length) {
    auto& list = *static_cast<std::vector<ServiceEntry>*>(context);
    // A call without a value name opens a subkey's entry; the calls with value names then fill the
    // newest entry.
    if (name == nullptr) {
      if (ValidName(subkey)) list.push_back(ServiceEntry{subkey, {}, 0, 0});
      return;
    }
    // A subkey refused by ValidName got no entry, so its values are dropped here instead of
    // landing in the previous service's entry.
    if (list.empty() || list.back().name != subkey) return;
    ServiceEntry& entry = list.back();
    if (strcasecmp(name, "DisplayName") == 0)
      entry.display_name = TextValue(data, length);
    else if (strcasecmp(name, "State") == 0)
      entry.state = NumberValue(data, length);
    else if (strcasecmp(name, "ProcessId") == 0)
      entry.pid = NumberValue(data, length);
  };
  const char* const names[] = {"DisplayName", "State", "ProcessId"};
  // The 3 is the length of names and must change with it.
  QREG_ReadSubkeyValues(root, names, 3, take, &services);
  QREG_CloseKey(root);
  for (ServiceEntry& entry : services) {
    // State 0 means that none was recorded. A stopped service loses its process id too, even if
    // that number now belongs to a living process.
    if (entry.state == 0 || entry.state == kStopped || !ProcessAlive(entry.pid)) {
      entry.state = kStopped;
      entry.pid = 0;
    }
  }
  return services;
}

// An argument that is not given leaves its value as it is. The writes run in the order type,
// account, password, and the first failure ends the call.
bool ChangeConfig(const std::string& name, std::optional<uint32_t> type, std::optional<std::string> account,
                  std::optional<std::string> password) {
  Key key(name, QREG_KEY_ALL_ACCESS);
  if (!key.get()) return false;
  if (type && QREG_SetValue(key.get(), "Type", QREG_DWORD, &*type, sizeof *type) != QREG_SUCCESS) return false;
  if (account && QREG_SetValue(key.get(), "ObjectName", QREG_SZ, account->c_str(),
                               static_cast<uint32_t>(account->size() + 1)) != QREG_SUCCESS)
    return false;
  if (password) {
    // Only whether a password was given is recorded, not the password: "" stores 0, and other text
    // stores 1.
    uint32_t set = password->empty() ? 0 : 1;
    if (QREG_SetValue(key.get(), "PasswordSet", QREG_DWORD, &set, sizeof set) != QREG_SUCCESS) return false;
  }
  return true;
}

bool Delete(const std::string& name) {
  // A separator would make the path reach another key, and an empty name would leave a path that
  // ends at the parent of all services.
  if (!ValidName(name)) return false;
  int32_t status = QREG_DeleteKey(QREG_HKEY_LOCAL_MACHINE, KeyPath(name).c_str());
  // A key that is already gone counts as deleted, so a repeated call succeeds.
  return status == QREG_SUCCESS || status == QREG_FILE_NOT_FOUND;
}

bool AccountExists(const std::string& account) {
  if (account == "LocalSystem") return true;
  size_t slash = account.find('\\');
  // A name without a backslash is taken as local: "root" gives "." and "root" and is looked up in
  // the user database. "EXAMPLE\svcuser" goes whole to the account list.
  std::string domain = slash == std::string::npos ? "." : account.substr(0, slash);
  std::string user = slash == std::string::npos ? account : account.substr(slash + 1);
  if (user.empty()) return false;
  if (domain == ".") return getpwnam(user.c_str()) != nullptr;
  return Listed("QSVC_ACCOUNTS", account);
}

bool HasLogonRight(const std::string& account) { return Listed("QSVC_LOGON_RIGHTS", account); }

bool GrantLogonRight(const std::string& account) {
  if (HasLogonRight(account)) return true;
  const char* file = BSS1_GetEnv("QSVC_LOGON_RIGHTS", nullptr);
  if (!file || !*file) return false;
  // The temporary stream closes at the end of this statement, so its line is in the file before
  // the check below reads it. That check is also what reports a failed write.
  std::ofstream(file, std::ios::app) << account << "\n";
  return HasLogonRight(account);
}

}  // namespace qsvc
