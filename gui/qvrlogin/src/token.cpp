#include "qvrlogin/token.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qfn/regular_file.h"
#include "qvrlogin/capability_names.h"

namespace qvrlogin {

namespace {

// The authority and first sub-authority of the system's own user and group SIDs.
constexpr uint64_t kUnixAuthority = 22;
constexpr uint32_t kUnixUsers = 1, kUnixGroups = 2;
constexpr uint32_t kEnabledGroup = kGroupMandatory | kGroupEnabledByDefault | kGroupEnabled;

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::optional<gid_t> GroupNamed(const char* name) {
  group entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::nullopt;
  return found->gr_gid;
}

std::vector<TokenGroup> GroupsOf(uid_t uid, std::vector<gid_t> gids) {
  std::vector<TokenGroup> groups;
  std::vector<gid_t> seen;
  for (gid_t gid : gids) {
    if (std::find(seen.begin(), seen.end(), gid) != seen.end()) continue;
    seen.push_back(gid);
    groups.push_back({GroupSid(gid), kEnabledGroup});
  }
  if (IsAdministrator(uid, seen)) groups.push_back({AdministratorsSid(), kEnabledGroup});
  return groups;
}

std::vector<TokenPrivilege> EveryCapability() {
  std::vector<TokenPrivilege> privileges;
  for (int cap = 0; cap <= LastKnownCapability(); ++cap)
    privileges.push_back({cap, kPrivilegeEnabledByDefault | kPrivilegeEnabled});
  return privileges;
}

uint64_t StatusMask(const std::string& status, const std::string& key) {
  std::istringstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0)
      return std::strtoull(line.c_str() + key.size() + 1, nullptr, 16);
  }
  return 0;
}

// The account files read here are text of a line per account.
constexpr size_t kMaxAccountFileBytes = 16u << 20;

std::string ReadWhole(const char* path) {
  // Only a regular file: a FIFO or a device at the path would hold the reader.
  std::string text;
  if (path == nullptr || qfn::ReadRegularFile(path, kMaxAccountFileBytes, &text) != 0) return {};
  return text;
}

}  // namespace

Sid UserSid(uid_t uid) { return Sid::Of(kUnixAuthority, {kUnixUsers, uid}); }
Sid GroupSid(gid_t gid) { return Sid::Of(kUnixAuthority, {kUnixGroups, gid}); }
Sid AdministratorsSid() { return Sid::Of(5, {32, 544}); }
Sid LogonSid(uint32_t sessionId) { return Sid::Of(5, {5, 0, sessionId}); }

std::optional<SidAccount> LookupSystemSid(const Sid& sid) {
  if (sid == AdministratorsSid()) return SidAccount{"Administrators", "BUILTIN", SidUse::kAlias};
  if (sid.authority != Sid::Of(kUnixAuthority, {}).authority || sid.subAuthorities.size() != 2)
    return std::nullopt;
  std::vector<char> buffer(16384);
  if (sid.subAuthorities[0] == kUnixUsers) {
    passwd entry{}, *found = nullptr;
    if (getpwuid_r(sid.subAuthorities[1], &entry, buffer.data(), buffer.size(), &found) != 0 ||
        !found)
      return std::nullopt;
    return SidAccount{found->pw_name, HostName(), SidUse::kUser};
  }
  if (sid.subAuthorities[0] == kUnixGroups) {
    group entry{}, *found = nullptr;
    if (getgrgid_r(sid.subAuthorities[1], &entry, buffer.data(), buffer.size(), &found) != 0 ||
        !found)
      return std::nullopt;
    return SidAccount{found->gr_name, HostName(), SidUse::kGroup};
  }
  return std::nullopt;
}

bool IsAdministrator(uid_t uid, const std::vector<gid_t>& groups) {
  if (uid == 0) return true;
  for (const char* name : {"sudo", "wheel"}) {
    const auto gid = GroupNamed(name);
    if (gid && std::find(groups.begin(), groups.end(), *gid) != groups.end()) return true;
  }
  return false;
}

std::optional<Token> TokenOfUser(const std::string& user) {
  passwd entry{}, *found = nullptr;
  std::vector<char> buffer(16384);
  const int error = getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0 || !found) {
    errno = error != 0 ? error : ENOENT;
    return std::nullopt;
  }
  int count = 64;
  std::vector<gid_t> gids(count);
  while (getgrouplist(found->pw_name, found->pw_gid, gids.data(), &count) < 0) gids.resize(count);
  gids.resize(count);
  gids.insert(gids.begin(), found->pw_gid);
  Token token;
  token.user = UserSid(found->pw_uid);
  token.groups = GroupsOf(found->pw_uid, gids);
  if (found->pw_uid == 0) token.privileges = EveryCapability();
  return token;
}

Token TokenOfProcess() {
  std::vector<gid_t> gids(1, getegid());
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> more(count);
    more.resize(std::max(getgroups(count, more.data()), 0));
    gids.insert(gids.end(), more.begin(), more.end());
  }
  Token token;
  token.user = UserSid(geteuid());
  token.groups = GroupsOf(geteuid(), gids);
  const std::string session = ReadWhole("/proc/self/sessionid");
  const uint32_t sessionId = static_cast<uint32_t>(std::strtoul(session.c_str(), nullptr, 10));
  token.groups->push_back({LogonSid(sessionId), kEnabledGroup | kGroupLogonId});
  const std::string status = ReadWhole("/proc/self/status");
  const uint64_t permitted = StatusMask(status, "CapPrm");
  const uint64_t effective = StatusMask(status, "CapEff");
  for (int cap = 0; cap < 64; ++cap) {
    const uint32_t attributes = ((permitted >> cap) & 1 ? kPrivilegeEnabledByDefault : 0) |
                                ((effective >> cap) & 1 ? kPrivilegeEnabled : 0);
    if (attributes != 0) token.privileges.push_back({cap, attributes});
  }
  return token;
}

std::string TokenReport(const Token& token, const SidLookup& lookup) {
  std::string report;
  if (token.user) {
    report += "USER SID:\r\n\r\n" + SidBlock(*token.user, lookup);
  } else {
    report += "Unable to dump Token User\r\n";
  }
  if (token.groups) {
    report +=
        "GROUP SIDS:\r\n\r\nGroup Count:\t" + std::to_string(token.groups->size()) + "\r\n\r\n";
    for (size_t i = 0; i < token.groups->size(); ++i) {
      const TokenGroup& group = (*token.groups)[i];
      report += "Sid #" + std::to_string(i) + "\r\n" + SidBlock(group.sid, lookup) +
                AttributeBlock(group.attributes);
    }
  } else {
    report += "Unable to dump Token Groups\r\n";
  }
  report += "Priveleges\r\n";
  for (const TokenPrivilege& privilege : token.privileges) {
    const auto name = CapabilityName(privilege.capability);
    if (!name) continue;
    report += *name;
    if (privilege.attributes & kPrivilegeEnabledByDefault)
      report += "\r\n\tSE_PRIVILEGE_ENABLED_BY_DEFAULT";
    if (privilege.attributes & kPrivilegeEnabled) report += "\r\n\tSE_PRIVILEGE_ENABLED";
    if (privilege.attributes & kPrivilegeUsedForAccess)
      report += "\r\n\tSE_PRIVILEGE_USED_FOR_ACCESS";
    report += "\r\n";
  }
  return report;
}

}  // namespace qvrlogin
