// The table of remote hosts and users, read from the file the setting names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "logon/logon.h"

namespace qlogon {

// Every valid line of the table (none when the setting is unset or the file unreadable);
// malformed lines are traced and left out.
std::vector<TableEntry> ReadLogonTable();
// PBKDF2-HMAC-SHA256 of the password, 32 raw bytes.
std::string PasswordHash(std::string_view password, std::string_view salt, uint32_t iterations);

}  // namespace qlogon
