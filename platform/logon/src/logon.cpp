#include "logon/logon.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "qfn/utf8.h"
#include "src/logon_table.h"

namespace qlogon {

namespace {

// The identity of the calling thread while it impersonates a logon.
thread_local std::optional<std::string> t_identity;

// The open share connections of the process: (host in lower case, user).
class ConnectionTable {
 public:
  static ConnectionTable& Instance() {
    static ConnectionTable table;
    return table;
  }
  void Add(const std::string& host, const std::string& user) {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace(host, user);
  }
  bool Remove(const std::string& host) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto first = connections_.lower_bound({host, std::string()});
    auto last = first;
    while (last != connections_.end() && last->first == host) ++last;
    if (first == last) return false;
    connections_.erase(first, last);
    return true;
  }
  bool Has(const std::string& host, const std::string* user) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (user) return connections_.count({host, *user}) > 0;
    auto it = connections_.lower_bound({host, std::string()});
    return it != connections_.end() && it->first == host;
  }

 private:
  std::mutex mutex_;
  std::set<std::pair<std::string, std::string>> connections_;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string Utf8(const char16_t* text) {
  return text ? qfn::Utf16ToUtf8(std::u16string_view(text)) : std::string();
}

// "\\host\share" with either separator into host and share; false when it is not so.
bool SplitShareName(const std::string& name, std::string* host, std::string* share) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (name.size() < 3 || !separator(name[0]) || !separator(name[1])) return false;
  size_t end = 2;
  while (end < name.size() && !separator(name[end])) ++end;
  if (end == 2 || end + 1 >= name.size()) return false;
  *host = name.substr(2, end - 2);
  *share = name.substr(end + 1);
  return share->find_first_of("\\/") == std::string::npos;
}

bool SameAddress(const sockaddr* address, const std::string& host) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    in_addr wanted{};
    return inet_pton(AF_INET, host.c_str(), &wanted) == 1 &&
           reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr == wanted.s_addr;
  }
  if (address->sa_family == AF_INET6) {
    in6_addr wanted{};
    (void)text;
    return inet_pton(AF_INET6, host.c_str(), &wanted) == 1 &&
           std::memcmp(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, &wanted,
                       sizeof wanted) == 0;
  }
  return false;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace

std::string PasswordHash(std::string_view password, std::string_view salt, uint32_t iterations) {
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()),
                    static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                    sizeof out, out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

std::string MakeTableLine(std::string_view host, std::string_view user, std::string_view password,
                          uint32_t iterations) {
  unsigned char salt[16];
  if (RAND_bytes(salt, sizeof salt) != 1) return std::string();
  std::string salt_text(reinterpret_cast<char*>(salt), sizeof salt);
  return std::string(host) + " " + std::string(user) + " " + std::to_string(iterations) + " " +
         Hex(salt_text) + " " + Hex(PasswordHash(password, salt_text, iterations)) + "\n";
}

uint32_t LogonUserW(const char16_t* user, const char16_t*, const char16_t* password,
                    uint32_t logon_type, uint32_t provider, std::unique_ptr<LogonToken>* token) {
  if (!user || !*user || !password || !token || logon_type != LOGON32_LOGON_NEW_CREDENTIALS ||
      provider != LOGON32_PROVIDER_WINNT50)
    return ERROR_INVALID_PARAMETER;
  *token = std::make_unique<LogonToken>(Utf8(user));
  return ERROR_SUCCESS;
}

uint32_t ImpersonateLoggedOnUser(const LogonToken& token) {
  std::vector<TableEntry> table = ReadLogonTable();
  for (const TableEntry& entry : table) {
    if (entry.user == token.user()) {
      t_identity = token.user();
      return ERROR_SUCCESS;
    }
  }
  return ERROR_NO_SUCH_LOGON_SESSION;
}

void RevertToSelf() { t_identity.reset(); }

std::optional<std::string> ThreadIdentity() { return t_identity; }

uint32_t CheckHostLogon(std::string_view host, const char16_t* user, const char16_t* password) {
  std::string user_text = Utf8(user);
  std::string password_text = Utf8(password);
  uint32_t result = ERROR_BAD_NETPATH;
  for (const TableEntry& entry : ReadLogonTable()) {
    if (Lower(entry.host) != Lower(host)) continue;
    result = ERROR_LOGON_FAILURE;
    if (entry.user != user_text) continue;
    if (!password) return ERROR_SUCCESS;
    std::string hash = PasswordHash(password_text, entry.salt, entry.iterations);
    if (hash.size() == entry.hash.size() &&
        CRYPTO_memcmp(hash.data(), entry.hash.data(), hash.size()) == 0)
      result = ERROR_SUCCESS;
    break;
  }
  OPENSSL_cleanse(password_text.data(), password_text.size());
  return result;
}

uint32_t WNetAddConnection2W(const char16_t* remote_name, const char16_t* password,
                             const char16_t* user, uint32_t) {
  std::string host, share;
  if (!remote_name || !SplitShareName(Utf8(remote_name), &host, &share))
    return ERROR_INVALID_PARAMETER;
  if (IsOwnHost(host)) return ERROR_DUP_NAME;
  if (Lower(share) != "admin$") return ERROR_BAD_NET_NAME;
  // A connection without a user goes out as the thread's identity, which has no password
  // here: it is refused like a wrong one.
  uint32_t result = CheckHostLogon(host, user, password ? password : u"");
  if (result == ERROR_SUCCESS) ConnectionTable::Instance().Add(Lower(host), Utf8(user));
  return result;
}

uint32_t WNetCancelConnection2W(const char16_t* remote_name, uint32_t, bool) {
  std::string host, share;
  if (!remote_name || !SplitShareName(Utf8(remote_name), &host, &share))
    return ERROR_INVALID_PARAMETER;
  return ConnectionTable::Instance().Remove(Lower(host)) ? ERROR_SUCCESS : ERROR_NOT_CONNECTED;
}

bool IsOwnHost(std::string_view host) {
  if (host.empty()) return false;
  std::string wanted = Lower(host);
  if (wanted == "localhost") return true;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0) {
    std::string own = Lower(name);
    if (wanted == own || wanted == own.substr(0, own.find('.')) ||
        own == wanted.substr(0, wanted.find('.')))
      return true;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
    if (entry->ifa_addr && SameAddress(entry->ifa_addr, wanted)) return true;
  return false;
}

bool ThreadMayReadHost(std::string_view host) {
  return t_identity && ConnectionTable::Instance().Has(Lower(host), &*t_identity);
}

bool IsHostConnected(std::string_view host) {
  return ConnectionTable::Instance().Has(Lower(host), nullptr);
}

}  // namespace qlogon
