// Host look-ups that hand out one self-contained copy of the host entry, the
// peer's host name of a connection, and directory creation for file paths.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/client_internal.h"
#include "util/hosts.h"

namespace qbscore {

namespace {

// Resolves names and addresses and returns each answer as one allocation that a single free
// releases. Both look-ups collect their result in this record and pass it to copy_block, which
// computes the size and lays out the block. The peer look-up feeds a socket's remote address into
// the reverse look-up, and ldap_get_peer_host keeps that name on the connection and hands out
// copies. Creating the parent directories of a path is independent of the rest.
struct Collected {
  std::string name;
  std::vector<std::string> aliases;
  int type = 0;
  int length = 0;
  std::vector<std::string> addresses;  // raw bytes
};

// One block: the record, the name, the alias array and texts, the address array and bytes.
int copy_block(const Collected& c, hostent** out, int* size) {
  // Counts the terminating null pointer of the alias array here and that of the address array
  // below. With 8-byte pointers and a 32-byte record, a 9-letter name with one IPv4 address takes
  // 32 + 10 + 8 + 16 + 4 = 70 bytes.
  size_t bytes = sizeof(hostent) + c.name.size() + 1 + sizeof(char*);
  for (const auto& a : c.aliases) bytes += a.size() + 1 + sizeof(char*);
  bytes += sizeof(char*) * (c.addresses.size() + 1) + static_cast<size_t>(c.length) * c.addresses.size();
  // Zeroed memory supplies the null pointers that end both arrays; no later line writes them.
  auto* block = static_cast<char*>(calloc(1, bytes));
  if (block == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "Error - drx_gethostbyname: malloc failed\n");
    *out = nullptr;
    *size = 0;
    return LDAP_NO_MEMORY;
  }
  auto* h = reinterpret_cast<hostent*>(block);
  // Both pointer arrays come directly after the record, ahead of texts of odd length, which keeps
  // them aligned. The order must match the size computed above.
  char* p = block + sizeof(hostent);
  auto** alias_array = reinterpret_cast<char**>(p);
  p += sizeof(char*) * (c.aliases.size() + 1);
  auto** addr_array = reinterpret_cast<char**>(p);
  p += sizeof(char*) * (c.addresses.size() + 1);
  h->h_name = p;
  memcpy(p, c.name.c_str(), c.name.size() + 1);
  p += c.name.size() + 1;
  for (size_t i = 0; i < c.aliases.size(); ++i) {
    alias_array[i] = p;
    memcpy(p, c.aliases[i].c_str(), c.aliases[i].size() + 1);
    p += c.aliases[i].size() + 1;
  }
  for (size_t i = 0; i < c.addresses.size(); ++i) {
    addr_array[i] = p;
    // Addresses are raw bytes without a terminator, so each collected string must hold at least
    // length bytes.
    memcpy(p, c.addresses[i].data(), static_cast<size_t>(c.length));
    p += c.length;
  }
  h->h_aliases = alias_array;
  h->h_addr_list = addr_array;
  h->h_addrtype = c.type;
  h->h_length = c.length;
  *out = h;
  *size = static_cast<int>(bytes);
  return 0;
}

}  // namespace

int drx_gethostbyname(const char* name, hostent** out, int* size) {
  if (out == nullptr || size == nullptr) return LDAP_PARAM_ERROR;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Fixing the socket type avoids getting the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  // A null name is turned into a look-up error here and never reaches the resolver.
  int rc = name ? getaddrinfo(name, nullptr, &hints, &list) : EAI_NONAME;
  if (rc != 0) {
    ldap_debug_printf(LDBG_ERROR, "Error - drx_gethostbyname: gethostbyname failed, errno=%d\n", rc);
    *size = 0;
    // Returns the resolver's own code, not an LDAP one, and leaves *out as the caller set it.
    return rc;
  }
  Collected c;
  c.name = list->ai_canonname ? list->ai_canonname : name;
  c.type = AF_INET;
  c.length = 4;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    // The cast is valid because the hints ask for IPv4 addresses only.
    const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    c.addresses.emplace_back(reinterpret_cast<const char*>(&sin->sin_addr), 4);
  }
  freeaddrinfo(list);
  return copy_block(c, out, size);
}

int drx_gethostbyaddr(const void* address, int length, int type, hostent** out, int* size) {
  if (out == nullptr || size == nullptr) return LDAP_PARAM_ERROR;
  sockaddr_storage ss{};
  socklen_t sl;
  if (type == AF_INET && length == 4) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
    sin->sin_family = AF_INET;
    memcpy(&sin->sin_addr, address, 4);
    sl = sizeof(sockaddr_in);
  } else if (type == AF_INET6 && length == 16) {
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
    sin6->sin6_family = AF_INET6;
    memcpy(&sin6->sin6_addr, address, 16);
    sl = sizeof(sockaddr_in6);
  } else {
    *size = 0;
    return LDAP_PARAM_ERROR;
  }
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes a missing name an error; without it the numeric address would come back as
  // the name.
  int rc = getnameinfo(reinterpret_cast<sockaddr*>(&ss), sl, host, sizeof host, nullptr, 0, NI_NAMEREQD);
  if (rc != 0) {
    ldap_debug_printf(LDBG_ERROR, "Error - drx_gethostbyaddr: gethostbyaddr failed, errno=%d\n", rc);
    *size = 0;
    return rc;
  }
  Collected c;
  c.name = host;
  c.type = type;
  c.length = length;
  c.addresses.emplace_back(static_cast<const char*>(address), static_cast<size_t>(length));
  return copy_block(c, out, size);
}

char* host_connected_to(Sockbuf* sb) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  // A peer that is not IPv4 gives null, just like a failed call.
  if (getpeername(ber_sockbuf_socket(sb), reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET)
    return nullptr;
  hostent* h = nullptr;
  int size = 0;
  int rc = drx_gethostbyaddr(&peer.sin_addr, 4, AF_INET, &h, &size);
  if (rc != 0) {
    ldap_debug_printf(LDBG_TRACE, "host_connected_to: drx_gethostbyaddr failed, rc=%d.\n", rc);
    return nullptr;
  }
  // The name lies inside the block, so it is copied before the block is freed.
  char* name = h->h_name && *h->h_name ? ldap_strdup(h->h_name) : nullptr;
  free(h);
  return name;
}

int ldap_get_peer_host(LDAP* ld, LDAPConn* lc, char** out) {
  *out = nullptr;
  if (lc == nullptr) {
    if (ld->ld_defconn == nullptr && open_default_connection(ld) != 0) {
      ld->ld_errno = LDAP_CONNECT_ERROR;
      return LDAP_CONNECT_ERROR;
    }
    lc = ld->ld_defconn;
  }
  // A name once found is reused for the life of this field; after a failed look-up the field stays
  // null and the next call tries again.
  if (lc->lc_peer_host == nullptr) lc->lc_peer_host = host_connected_to(lc->lc_sockbuf);
  int rc = LDAP_LOCAL_ERROR;
  // The caller gets a copy of its own to free. No known name gives LDAP_LOCAL_ERROR, a failed copy
  // LDAP_NO_MEMORY.
  if (lc->lc_peer_host) rc = (*out = ldap_strdup(lc->lc_peer_host)) ? 0 : LDAP_NO_MEMORY;
  ld->ld_errno = rc;
  return rc;
}

int make_parent_directories(const char* path) {
  if (path == nullptr) return 0;
  std::string p(path);
  size_t last = p.rfind('/');
  // Without a slash, or with only the leading one, there is no directory to make.
  if (last == std::string::npos || last == 0) return 0;
  // Starts past a leading slash and includes the last one: /a/b/c.conf makes /a, then /a/b, and
  // leaves the file itself alone.
  for (size_t at = p.find('/', 1); at != std::string::npos && at <= last; at = p.find('/', at + 1)) {
    std::string dir = p.substr(0, at);
    // An existing directory counts as success, which also covers another process creating it at
    // the same moment.
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

}  // namespace qbscore
