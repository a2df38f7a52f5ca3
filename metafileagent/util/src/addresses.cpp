// Socket addresses and name resolution over getaddrinfo and getnameinfo.
#include "xdpudp/addresses.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "local_host_computing.h"
#include "qfn/fixed_field.h"
#include "qfn/ras1.h"
#include "util_settings.h"
#include "xdpudp/local_host.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB address_trace = {"addresses", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr int kNameSize = 1028;
constexpr socklen_t kIpv4Length = sizeof(sockaddr_in);
constexpr socklen_t kIpv6Length = sizeof(sockaddr_in6);  // 28 bytes

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

bool IsAutomaticPrivate(const sockaddr* address) {
  if (address->sa_family != AF_INET) return false;
  const auto* in = reinterpret_cast<const sockaddr_in*>(address);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&in->sin_addr);
  return bytes[0] == 169 && bytes[1] == 254;
}

socklen_t LengthOf(const sockaddr* address) {
  return address->sa_family == AF_INET6 ? kIpv6Length : kIpv4Length;
}

void CopyAddress(const addrinfo* entry, sockaddr* out) {
  socklen_t length = entry->ai_addrlen < kIpv6Length ? entry->ai_addrlen : kIpv6Length;
  memcpy(out, entry->ai_addr, length);
}

std::string NumericText(const sockaddr* address) {
  char text[NI_MAXHOST] = "";
  if (getnameinfo(address, LengthOf(address), text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
    return "";
  return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() > tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// "dyn" followed only by digits and '-': a name handed out with a dynamic address.
bool IsDynamicName(const char* name) {
  if (strlen(name) <= 3 || strncmp(name, "dyn", 3) != 0) return false;
  for (const char* p = name + 3; *p != '\0'; ++p)
    if (!isdigit(static_cast<unsigned char>(*p)) && *p != '-') return false;
  return true;
}

std::string Upper(const char* text) {
  std::string copy(text);
  for (char& c : copy) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return copy;
}

std::string CutAtDot(const std::string& text) { return text.substr(0, text.find('.')); }

}  // namespace

int QAV0_InitializeSocketAddress(const char* node, int family, int port, int protocol,
                                 int socket_type, int use, int any_address, sockaddr* out) {
  if (out == nullptr) return 0;
  addrinfo hints{};
  hints.ai_flags = use == 1 ? AI_PASSIVE : 0;
  hints.ai_family = family;
  hints.ai_socktype = socket_type;
  hints.ai_protocol = protocol;
  const char* asked = use == 1 && any_address ? nullptr : node;
  std::string service = std::to_string(port);
  addrinfo* raw = nullptr;
  int rc = getaddrinfo(asked, service.c_str(), &hints, &raw);
  AddrInfoList list(raw);
  if (rc != 0) {
    if (asked != nullptr && (rc == EAI_NONAME || rc == EAI_NODATA))
      RAS1_Printf(&address_trace, __LINE__,
                  "*INFO: unable to initialize ip address <%s> rc=%d errno=%d family=%.2d port=%s "
                  "proto=%.2d "
                  "type=%.2d use=%d\n",
                  asked, rc, errno, family, service.c_str(), protocol, socket_type, use);
    else if (asked != nullptr)
      RAS1_Printf(&address_trace, __LINE__,
                  "*INFO: unable to initialize ip address <%s> rc=%d errno=%d family=%.2d port=%s "
                  "proto=%.2d "
                  "type=%.2d use=%d inaddrany=%d\n",
                  asked, rc, errno, family, service.c_str(), protocol, socket_type, use,
                  any_address);
    else
      RAS1_Printf(
          &address_trace, __LINE__,
          "*INFO: unable to initialize ip address, rc %d errno %d family=%.2d port=%s proto=%.2d "
          "type=%.2d use=%d inaddrany=%d Node=NULL\n",
          rc, errno, family, service.c_str(), protocol, socket_type, use, any_address);
    return 0;
  }
  std::string colon_form = QAV0_GetLocalIPv4AddrWithColonSeparators();
  const addrinfo* fallback = nullptr;
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != family || entry->ai_addr == nullptr) continue;
    if (IsAutomaticPrivate(entry->ai_addr)) continue;
    if (family == AF_INET) {
      CopyAddress(entry, out);
      return 1;
    }
    std::string text = NumericText(entry->ai_addr);
    if (text.size() >= 6 && strncasecmp(text.c_str(), "FE80:", 5) == 0) continue;
    if (colon_form.empty() || EndsWith(text, colon_form)) {
      CopyAddress(entry, out);
      return 1;
    }
    fallback = entry;
  }
  if (fallback == nullptr) return 0;
  CopyAddress(fallback, out);
  return 1;
}

int QAV0_ConvertNameToAddr(const char* name, int family, int port, sockaddr* out) {
  if (name == nullptr || out == nullptr) return 0;
  std::string node = name;
  if (family == AF_INET6 && node.find('.') != std::string::npos &&
      node.find(':') == std::string::npos && QAV0_IsThisAddressString(name) != QAV_IPV4_ADDRESS)
    node = CutAtDot(node);
  if (QAV0_InitializeSocketAddress(node.c_str(), family, port, IPPROTO_TCP, SOCK_STREAM, 1, 0, out))
    return 1;
  if (family == AF_INET)
    return QAV0_InitializeSocketAddress(node.c_str(), AF_INET6, port, IPPROTO_TCP, SOCK_STREAM, 1,
                                        0, out);
  return QAV0_InitializeSocketAddress(name, AF_INET, port, IPPROTO_TCP, SOCK_STREAM, 1, 0, out);
}

uint32_t QAV0_ipAddr(const char* text, sockaddr* work) {
  if (QAV0_StringToAddress(text, work) == nullptr || work->sa_family != AF_INET) return 0;
  return reinterpret_cast<const sockaddr_in*>(work)->sin_addr.s_addr;
}

char* QAV0_AddressToString(sockaddr* address, char* out, int size) {
  if (address == nullptr || out == nullptr || size <= 0) return nullptr;
  if (address->sa_family == 0)
    address->sa_family = static_cast<sa_family_t>(QAV0_UseDefaultIPfamily());
  if (address->sa_family != AF_INET && address->sa_family != AF_INET6) {
    RAS1_Printf(&address_trace, __LINE__, "*** Invalid input family %d inAddr @%p\n",
                address->sa_family, static_cast<void*>(address));
    return nullptr;
  }
  int rc = getnameinfo(address, LengthOf(address), out, static_cast<socklen_t>(size), nullptr, 0,
                       NI_NUMERICHOST);
  if (rc != 0) {
    RAS1_Printf(&address_trace, __LINE__,
                "*** getnameinfo failed for inAddr @%p, rc=%d, errno=%d, addrLen=%d\n",
                static_cast<void*>(address), rc, errno, static_cast<int>(LengthOf(address)));
    qfn::CopyToField(out, static_cast<size_t>(size),
                     address->sa_family == AF_INET6 ? "::" : "0.0.0.0");
    return out;
  }
  if ((strcmp(out, "::1") == 0 || strcmp(out, "0:0:0:0:0:0:0:1") == 0) &&
      !xdpudp::internal::ComputingLocalHostName()) {
    const char* local = QAV0_LocalHostNameString();
    if (local != nullptr) qfn::CopyToField(out, static_cast<size_t>(size), local);
  }
  return out;
}

int QAV0_ConvertAddrToName(const sockaddr* address, char** result, int drop_domain) {
  if (result == nullptr) return 0;
  *result = nullptr;
  if (address == nullptr) return 0;
  auto* name = static_cast<char*>(QAV0_GetStorage(kNameSize));
  if (name == nullptr) return 0;
  bool named =
      getnameinfo(address, LengthOf(address), name, kNameSize, nullptr, 0, NI_NAMEREQD) == 0;
  if (named && drop_domain) {
    char* dot = strchr(name, '.');
    if (dot != nullptr) *dot = '\0';
  }
  if (named && IsDynamicName(name)) {
    RAS1_Printf(&address_trace, __LINE__,
                "Skipping address-to-name conversion for dynamically assigned hostname <%s>\n",
                name);
    named = false;
  }
  if (!named) {
    memset(name, 0, kNameSize);
    if (getnameinfo(address, LengthOf(address), name, kNameSize, nullptr, 0, NI_NUMERICHOST) != 0 ||
        name[0] == '\0') {
      QAV0_FreeStorage(&name);
      return 0;
    }
  }
  *result = name;
  return 1;
}

int QAV0_IsThisAddressString(const char* text) {
  if (text == nullptr || *text == '\0') return QAV_NOT_ADDRESS;
  if (isdigit(static_cast<unsigned char>(text[0]))) {
    if (strchr(text, '.') == nullptr) {
      const char* colon = strchr(text, ':');
      return colon != nullptr && strchr(colon + 1, ':') != nullptr ? QAV_IPV6_ADDRESS
                                                                   : QAV_NOT_ADDRESS;
    }
    int parts = 0;
    for (const char* dot = strchr(text, '.'); dot != nullptr; dot = strchr(dot + 1, '.')) {
      if (!isdigit(static_cast<unsigned char>(dot[1])) || parts == 3) return QAV_NOT_ADDRESS;
      ++parts;
    }
    static const int kClasses[] = {QAV_NOT_ADDRESS, QAV_TWO_PARTS, QAV_THREE_PARTS,
                                   QAV_IPV4_ADDRESS};
    return kClasses[parts];
  }
  if (text[0] == ':' && text[1] != '\0')
    return strchr(text + 1, ':') != nullptr ? QAV_IPV6_ADDRESS : QAV_NOT_ADDRESS;
  return QAV_NOT_ADDRESS;
}

int QAV0_IsOwnHostName(const char* name) {
  static const std::string own = [] {
    const char* local = QAV0_LocalHostNameString();
    return std::string(local != nullptr ? local : "");
  }();
  if (name == nullptr) return 0;
  if (own == name) return 1;
  std::string a = Upper(own.c_str());
  std::string b = Upper(name);
  if (a == b) return 1;
  bool a_dotted = a.find('.') != std::string::npos;
  bool b_dotted = b.find('.') != std::string::npos;
  if (a_dotted != b_dotted) return CutAtDot(a) == CutAtDot(b) ? 1 : 0;
  return 0;
}

const char* QAV0_GetLocalDomainName() {
  static std::mutex lock;
  static char domain[kNameSize];  // set once, then kept to process end
  std::lock_guard<std::mutex> hold(lock);
  if (domain[0] != '\0') return domain;
  const char* use = xdpudp::ReadUtilSetting(xdpudp::settings::kUseDomainName);
  if (use[0] == 'N' || use[0] == 'n') return nullptr;
  const char* given = xdpudp::ReadUtilSetting(xdpudp::settings::kDomainName);
  if (given != nullptr) {
    qfn::CopyToField(domain, given);
    return domain;
  }
  char host[kNameSize] = "";
  if (gethostname(host, sizeof host - 1) != 0) {
    RAS1_Printf(&address_trace, __LINE__, "***** gethostname failed, errno=%d\n", errno);
    return nullptr;
  }
  sockaddr_storage address{};
  char* full = nullptr;
  if (!QAV0_ConvertNameToAddr(host, AF_INET, 0, reinterpret_cast<sockaddr*>(&address)) ||
      !QAV0_ConvertAddrToName(reinterpret_cast<sockaddr*>(&address), &full, 0)) {
    RAS1_Printf(&address_trace, __LINE__, "cannot resolve domain name <%s>\n", host);
    return nullptr;
  }
  const char* first = strchr(full, '.');
  if (first != nullptr && strchr(first + 1, '.') != nullptr) qfn::CopyToField(domain, first + 1);
  QAV0_FreeStorage(&full);
  return domain[0] != '\0' ? domain : nullptr;
}

int QAV0_GetLocalComputerName(char* out) {
  if (out == nullptr) return 1;
  utsname system{};
  if (uname(&system) != 0) {
    RAS1_Printf(&address_trace, __LINE__, "GetComputerName failed, rc: %d\n", errno);
    return 1;
  }
  size_t length = strcspn(system.nodename, ".");
  memcpy(out, system.nodename, length < 15 ? length : 15);
  return 1;
}

int QAV0_GetLocalHostInfo(char* out, int size) {
  if (out == nullptr || size <= 0) return 1;
  utsname system{};
  qfn::CopyToField(out, static_cast<size_t>(size), uname(&system) == 0 ? system.sysname : "");
  return 1;
}

int QAV0_GetSourceIPv6Address(char* out) {
  if (out == nullptr) return 0;
  out[0] = '\0';
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) {
    RAS1_Printf(&address_trace, __LINE__, "***** WSAIoctl failed, errno %d\n", errno);
    return 0;
  }
  std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, &freeifaddrs);
  for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET6) continue;
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
    const uint8_t* bytes = in6->sin6_addr.s6_addr;
    if (IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr) || IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) continue;
    if (bytes[0] == 0xFE && bytes[1] >= 0x80) continue;  // link-local and site-local
    if (inet_ntop(AF_INET6, &in6->sin6_addr, out, 256) == nullptr) out[0] = '\0';
    break;
  }
  return 1;
}

void QAV0_CloseTheSocket(int socket) {
  if (close(socket) == 0) return;
  if (errno == EBADF)
    RAS1_Printf(&address_trace, __LINE__, "Unable to close socket %d, not a valid socket\n",
                socket);
  else
    RAS1_Printf(&address_trace, __LINE__, "***** Unable to close socket %d, rc: %d, errno: %d\n",
                socket, -1, errno);
}

void QAV0_GetCommStatusText(int status, char* out) {
  static const struct {
    int status;
    const char* text;
  } kTexts[] = {
      {EPIPE, "Broken pipe"},
      {ENOTSOCK, "Socket operation on non-socket"},
      {EADDRINUSE, "Address already in use"},
      {ENETDOWN, "Network interface is down"},
      {ENETUNREACH, "Network is unreachable"},
      {ENETRESET, "Network dropped connection on reset"},
      {ECONNABORTED, "Connection aborted"},
      {ECONNRESET, "Existing connection was forcibly closed by remote peer"},
      {ESHUTDOWN, "Cannot send data after socket shutdown"},
      {ECONNREFUSED, "Connection refused"},
  };
  if (out == nullptr) return;
  for (const auto& row : kTexts) {
    if (row.status == status) {
      qfn::CopyToField(out, 64, row.text);
      return;
    }
  }
  RAS1_Printf(&address_trace, __LINE__, "***** No error text available for IOstatus: %d\n", status);
  qfn::CopyToField(out, 64, "No error text available for IOstatus");
}

const char* QAV0_ntoa(sockaddr* address) {
  constexpr int kSlots = 64;
  constexpr int kSlotSize = 260;
  static std::mutex lock;
  static char ring[kSlots][kSlotSize];
  static int next = 0;
  if (address == nullptr) return nullptr;
  int slot;
  {
    std::lock_guard<std::mutex> hold(lock);
    slot = next;
    next = (next + 1) % kSlots;
  }
  memset(ring[slot], 0, kSlotSize);
  return QAV0_AddressToString(address, ring[slot], 256);
}

sockaddr* QAV0_StringToAddress(const char* text, sockaddr* address) {
  if (text == nullptr || address == nullptr) return nullptr;
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = strchr(text, ':') != nullptr ? AF_INET6 : AF_INET;
  addrinfo* raw = nullptr;
  int rc = getaddrinfo(text, nullptr, &hints, &raw);
  AddrInfoList list(raw);
  if (rc != 0) {
    RAS1_Printf(&address_trace, __LINE__, "*INFO: getaddrinfo failed, errno = %d, inStr <%s>\n", rc,
                text);
    return nullptr;
  }
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addr == nullptr || IsAutomaticPrivate(entry->ai_addr)) continue;
    CopyAddress(entry, address);
    return address;
  }
  return nullptr;
}

char* QAV0_ResolveAddressToName(const char* text) {
  sockaddr_storage address{};
  auto* record = reinterpret_cast<sockaddr*>(&address);
  if (QAV0_ipAddr(text, record) == 0) return nullptr;
  char* name = nullptr;
  if (QAV0_ConvertAddrToName(record, &name, 0)) return name;
  return nullptr;
}
