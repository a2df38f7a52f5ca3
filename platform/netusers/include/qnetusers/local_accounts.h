// Local accounts of this machine: look-up, creation, password and group membership,
// through the system's account tools (useradd, chpasswd, usermod) started from argument
// vectors with a deadline. Results are 0, one of the codes below, or an errno.
#pragma once

#include <string>

namespace qnetusers {

inline constexpr int kGroupNotFound = 2220;
inline constexpr int kUserNotFound = 2221;
inline constexpr int kAlreadyMember = 1378;

// 0 when the account exists, kUserNotFound when it does not.
int LookUpUser(const std::string& name);

// An account without a home directory, with the shell /usr/sbin/nologin and the comment;
// the password goes to chpasswd on its standard input, never on a command line.
int AddUser(const std::string& name, const std::string& password, const std::string& comment);

int SetPassword(const std::string& name, const std::string& password);

// kGroupNotFound when the group does not exist, kAlreadyMember when the account is in it.
int AddToGroup(const std::string& name, const std::string& group);

}  // namespace qnetusers
