// The identity a logon gives, in the token report's terms: the user SID, the group SIDs
// with their attributes and the privileges with theirs, and the report's text.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qvrlogin/sid.h"

namespace qvrlogin {

inline constexpr uint32_t kPrivilegeEnabledByDefault = 0x1;
inline constexpr uint32_t kPrivilegeEnabled = 0x2;
inline constexpr uint32_t kPrivilegeUsedForAccess = 0x80000000;

struct TokenGroup {
  Sid sid;
  uint32_t attributes = 0;
};

struct TokenPrivilege {
  int capability = 0;  // looked up by name in the kernel's capability table
  uint32_t attributes = 0;
};

struct Token {
  std::optional<Sid> user;                        // nullopt: the user could not be read
  std::optional<std::vector<TokenGroup>> groups;  // nullopt: the groups could not be read
  std::vector<TokenPrivilege> privileges;
};

// The user, group and administrators SIDs of the system's accounts.
Sid UserSid(uid_t uid);
Sid GroupSid(gid_t gid);
Sid AdministratorsSid();
Sid LogonSid(uint32_t sessionId);

// The account of a user, group or administrators SID from the system's account data.
std::optional<SidAccount> LookupSystemSid(const Sid& sid);

// True for uid 0 and for members of the groups "sudo" and "wheel".
bool IsAdministrator(uid_t uid, const std::vector<gid_t>& groups);

// The token of a logon of the named user: its groups, and every capability when uid 0.
// nullopt with errno when the user is unknown.
std::optional<Token> TokenOfUser(const std::string& user);
// The token of this process: its own groups, the logon SID of its session and its
// permitted and effective capabilities.
Token TokenOfProcess();

// The token's text: user, groups and privileges.
std::string TokenReport(const Token& token, const SidLookup& lookup);

}  // namespace qvrlogin
