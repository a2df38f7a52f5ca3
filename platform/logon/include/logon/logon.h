// The logon to remote hosts: new-credentials logons, a per-thread impersonated identity,
// and connections to a host's administrative share.
//
// Remote hosts and their users come from a table file (setting QFN_LOGON_TABLE), one
// host and user a line with a salted hash of the password, never the password itself:
//   <host> <user> <iterations> <salt in hex> <PBKDF2-HMAC-SHA256 in hex>
// Blank lines and lines starting with '#' are ignored. The table is read at every
// connection, so a test may rewrite it at any time. A host in the table answers with
// this machine's data; a remote read is allowed to a thread that impersonates a user
// whose share connection to that host is open (ThreadMayReadHost).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qlogon {

// Windows error numbers of these calls.
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_DUP_NAME = 52;
constexpr uint32_t ERROR_BAD_NETPATH = 53;
constexpr uint32_t ERROR_BAD_NET_NAME = 67;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_NO_SUCH_LOGON_SESSION = 1312;
constexpr uint32_t ERROR_LOGON_FAILURE = 1326;
constexpr uint32_t ERROR_NOT_CONNECTED = 2250;

constexpr uint32_t LOGON32_LOGON_NEW_CREDENTIALS = 9;
constexpr uint32_t LOGON32_PROVIDER_WINNT50 = 3;

// One line of the table.
struct TableEntry {
  std::string host;
  std::string user;
  uint32_t iterations = 0;
  std::string salt;  // raw bytes
  std::string hash;  // raw bytes, 32
};
// Nothing for a comment, a blank line or a malformed line.
std::optional<TableEntry> ParseTableLine(std::string_view line);
// A table line for the password with a fresh random salt (for the programs and tests
// that write the table).
std::string MakeTableLine(std::string_view host, std::string_view user, std::string_view password,
                          uint32_t iterations = 10000);

// A logon: the user whose credentials go out on connections made while a thread
// impersonates it. A new-credentials logon checks nothing locally, as the password is
// only proven to the remote host by the share connection.
class LogonToken {
 public:
  explicit LogonToken(std::string user) : user_(std::move(user)) {}
  const std::string& user() const { return user_; }

 private:
  std::string user_;
};

// LogonUserW with the new-credentials type and the Windows 2000 provider; other types
// give ERROR_INVALID_PARAMETER. The password is not kept.
uint32_t LogonUserW(const char16_t* user, const char16_t* domain, const char16_t* password,
                    uint32_t logon_type, uint32_t provider, std::unique_ptr<LogonToken>* token);
// The calling thread takes the token's identity; ERROR_NO_SUCH_LOGON_SESSION when the
// table no longer names its user for any host (the account is gone).
uint32_t ImpersonateLoggedOnUser(const LogonToken& token);
// The calling thread goes back to the process's own identity.
void RevertToSelf();
// The user the calling thread impersonates, or nothing.
std::optional<std::string> ThreadIdentity();

// Connects "\\host\admin$" (either separator) for the user after checking the password
// against the table: ERROR_DUP_NAME for this machine's own name or addresses,
// ERROR_BAD_NETPATH for a host not in the table, ERROR_BAD_NET_NAME for another share,
// ERROR_LOGON_FAILURE for a wrong user or password.
uint32_t WNetAddConnection2W(const char16_t* remote_name, const char16_t* password,
                             const char16_t* user, uint32_t flags);
// Whether the host's table lines let the user in: ERROR_BAD_NETPATH for a host not in the
// table, ERROR_LOGON_FAILURE for a user the host does not know or a wrong password.
// Without a password only the user is looked up, for an identity proven already (the
// process's own account, or a logon the calling thread impersonates).
uint32_t CheckHostLogon(std::string_view host, const char16_t* user, const char16_t* password);
// Ends the share connection: ERROR_NOT_CONNECTED when none is open.
uint32_t WNetCancelConnection2W(const char16_t* remote_name, uint32_t flags, bool force);

// True for this machine's host name (with or without its domain, any case), "localhost"
// and any address of its interfaces.
bool IsOwnHost(std::string_view host);
// True when the calling thread impersonates a user with an open share connection to the
// host: what the stand-ins check before reading a remote host.
bool ThreadMayReadHost(std::string_view host);
// True while any share connection to the host is open.
bool IsHostConnected(std::string_view host);

}  // namespace qlogon
