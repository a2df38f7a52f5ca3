// The communication layer: UDP handles, their lists under one mutex, send and await.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "gnxhost/snmp_comm.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"

namespace gnxhost {
namespace {

struct ErrorText {
  int32_t code;
  const char* text;
};
const ErrorText kErrorTexts[] = {
    {0, "No Error"}, {-1, "Undefined Error"}, {-2, "Domain Not Supported"}, {-3, "Domain Unknown"},
    {-4, "No Port Available"}, {-5, "No Connection Established"}, {-6, "EOF reached"},
    {-7, "I/O error detected"}, {-8, "Invalid Handle"}, {-9, "Timeout occured"}, {-10, "Invalid Timeout value"},
    {-11, "Packet Too Large"}, {-12, "No Destination Specified"}, {-13, "More Data To Receive"},
    {-14, "Invalid Length Specified"}, {-15, "Not Initialized"}, {-16, "Out Of Handles"},
    {-17, "Address Already In Use"}, {-18, "Out Of Memory"}, {-19, "Receive Still In Progress"},
    {-20, "Handle Already Exists"}, {-21, "Invalid Argument"},
    {-101, "Unknown Error"}, {-102, "Unrecoverable Error (PANIC)"}, {-103, "Memory Error"},
    {-104, "Error Receiving Msg"}, {-105, "Error Sending Msg"}, {-106, "Received Msg Truncated"},
    {-107, "Msg Queue Deleted"}, {-108, "Invalid Type Detected"}, {-109, "Type Not Found"},
    {-110, "Invalid Handle"}, {-111, "Handle Not Found"}, {-112, "Header Not Found"}, {-113, "Timeout Occured"},
    {-114, "Communication Error"}, {-115, "Error From Base"}, {-116, "Invalid Domain"}, {-117, "Not Initialized"},
    {-118, "Create Error"}, {-119, "Truncated"}, {-120, "Out Of Resources"}, {-121, "Invalid Argument"},
    {-122, "Packet Too Large"},
    {-151, "unknown error"}, {-152, "NULL init string"}, {-153, "shm already init with other init string"},
    {-154, "could not allocate memory for shm admin"}, {-155, "could not create other admin resources"},
    {-156, "could not access resources for shm admin"},
    {-157, "maximum number of shared memory allocations reached"}, {-158, "shm was not initialized prior to use"},
    {-159, "requested shared memroy size is out of range"},
    {-201, "SHQ cannot create item"}, {-202, "SHQ cannot get mutex"}, {-203, "SHQ semaphore release failed"},
    {-204, "SHQ timeout"}, {-205, "SHQ mutex abandoned"}, {-206, "SHQ queue add failed"},
    {-207, "SHQ queue remove failed"}, {-208, "SHQ cannot open src proc"}, {-209, "SHQ cannot duplicate file map"},
    {-210, "SHQ cnnot map file"}, {-1000, "Unknown Error"}};

constexpr uint32_t kClasses[] = {0x01000000, 0x02000000, 0x03000000, 0x20000000, 0x30000000, 0x40000000, 0x50000000};
constexpr uint32_t kUdpEndpoint = 0x03000000;
constexpr size_t kAwaitSockets = 64;

// Bits of the engine's debug-output mask that this layer tests.
constexpr uint32_t kErrorOutput = 1;
constexpr uint32_t kBoundPortOutput = 2;
constexpr uint32_t kTraceOutput = 4;
constexpr uint32_t kLockOutput = 16;

bool OutputOn(uint32_t bit) { return (snmp_comm_debug_mask() & bit) != 0; }

// The local time of day as the output lines show it.
struct Clock {
  char text[16];
  Clock() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    std::snprintf(text, sizeof text, "%2hu:%2hu:%2hu", static_cast<unsigned short>(local.tm_hour),
                  static_cast<unsigned short>(local.tm_min), static_cast<unsigned short>(local.tm_sec));
  }
};

// The error line of an operation, when the debug mask asks for error output.
int32_t Failed(const char* module, int line, const char* operation, int32_t code) {
  if (code < 0 && OutputOn(kErrorOutput)) {
    std::printf("[%s] %s (%d): %s() error=%d (%s)\n", Clock().text, module, line, operation, static_cast<int>(code),
                snmp_comm_error_text(code));
    std::fflush(stdout);
  }
  return code;
}

// A trace line under one bit of the debug mask: time of day, calling thread, module and
// line, then the message.
void Trace(uint32_t bit, const char* module, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));
void Trace(uint32_t bit, const char* module, int line, const char* format, ...) {
  if (!OutputOn(bit)) return;
  char thread[24];
  std::snprintf(thread, sizeof thread, "%lu", static_cast<unsigned long>(pthread_self()));
  std::printf("[%s] (%s): %s (%d) ", Clock().text, thread, module, line);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

// The addresses of a record, traced under the detail bit.
void TraceRecord(const char* name, int line, const snmp_comm_addr& r) {
  if (!OutputOn(kTraceOutput)) return;
  std::string source = snmp_address_to_string(&r.source_address);
  std::string destination = snmp_address_to_string(&r.destination_address);
  uint16_t destination_port = r.destination_port == kSnmpNoPort ? kSnmpNoPort : ntohs(r.destination_port);
  Trace(kTraceOutput, "snmp_comm_ip", line,
        "%s at line: %d\n\tip-source address:\n\t\taddress: %s \n\t\tport:    %u\n"
        "\tip-destination address:\n\t\taddress: %s \n\t\tport:    %u\n",
        name, line, source.c_str(), static_cast<unsigned>(ntohs(r.source_port)), destination.c_str(),
        static_cast<unsigned>(destination_port));
}

struct Element {
  uint32_t handle = kSnmpInvalidHandle;
  snmp_comm_addr record;
  void* user_value = nullptr;
  Element() = default;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  ~Element() { std::free(user_value); }
};

// The seven handle lists (in ascending handle order) and the sequence counter.
struct Lists {
  std::mutex mutex;
  bool initialised = false;
  int32_t domains = 0;
  uint32_t sequence = 0;
  std::map<uint32_t, std::map<uint32_t, std::unique_ptr<Element>>> by_class;
};

Lists& TheLists() {
  static Lists* lists = new Lists();
  return *lists;
}

// The list mutex for one list operation, traced under the lock bit.
class ListLock {
 public:
  explicit ListLock(Lists& lists) : hold_(lists.mutex) {
    Trace(kLockOutput, "snmp_comm_list", __LINE__, "list lock obtained\n");
  }
  ~ListLock() { Trace(kLockOutput, "snmp_comm_list", __LINE__, "list lock released\n"); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  std::lock_guard<std::mutex> hold_;
};

bool KnownClass(uint32_t handle) {
  for (uint32_t c : kClasses) {
    if ((handle & kSnmpHandleClassMask) == c) return true;
  }
  return false;
}

// Finds the element of a handle in the list of its class and calls f(element) under the
// list mutex; false when the handle has no element. A class without a list is reported.
template <typename F>
bool get_snmp_comm_addr_elem(uint32_t handle, F f) {
  if (!KnownClass(handle)) {
    Failed("snmp_comm_list", __LINE__, "get_snmp_comm_addr_elem", SNMP_COMM_INVALID_HANDLE);
    return false;
  }
  Lists& l = TheLists();
  ListLock lock(l);
  auto list = l.by_class.find(handle & kSnmpHandleClassMask);
  if (list == l.by_class.end()) return false;
  auto it = list->second.find(handle);
  if (it == list->second.end()) return false;
  f(*it->second);
  return true;
}

void CloseSockets(snmp_comm_addr* r) {
  if (r->socket >= 0) close(r->socket);
  if (r->socket6 >= 0) close(r->socket6);
  r->socket = r->socket6 = -1;
}

socklen_t SocketAddress(const snmpTransportAddress& a, uint16_t port_network, sockaddr_storage* out) {
  std::memset(out, 0, sizeof *out);
  if (a.family == SNMP_FAMILY_IPV4) {
    auto* in = reinterpret_cast<sockaddr_in*>(out);
    in->sin_family = AF_INET;
    in->sin_port = port_network;
    std::memcpy(&in->sin_addr, a.address, 4);
    return sizeof(sockaddr_in);
  }
  if (a.family == SNMP_FAMILY_IPV6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = port_network;
    std::memcpy(&in6->sin6_addr, a.address, 16);
    return sizeof(sockaddr_in6);
  }
  return 0;
}

// One socket of the family bound to the address (the wildcard when none) and port.
int BindSocket(int family, const snmpTransportAddress* address, uint16_t port_network, uint16_t* bound_port) {
  int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage storage{};
  socklen_t length;
  if (address) {
    length = SocketAddress(*address, port_network, &storage);
  } else if (family == AF_INET6) {
    int on = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_any;
    in6->sin6_port = port_network;
    length = sizeof(sockaddr_in6);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_ANY);
    in->sin_port = port_network;
    length = sizeof(sockaddr_in);
  }
  if (family == AF_INET6) {
    int on = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    close(fd);
    return -1;
  }
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length);
  *bound_port = family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&bound)->sin_port;
  return fd;
}

void TraceBound(int fd, const snmpTransportAddress& address, uint16_t port_network) {
  Trace(kBoundPortOutput, "snmp_comm_ip", __LINE__, "IP: Bound fd %d to address %s port %u\n", fd,
        snmp_address_to_string(&address), static_cast<unsigned>(ntohs(port_network)));
}

snmpTransportAddress Wildcard(uint32_t family) {
  snmpTransportAddress any{};
  any.family = family;
  return any;
}

// The UDP endpoint: the named source host's family only, or both families on one port.
int32_t SetupUdpPort(snmp_comm_addr* r) {
  uint16_t port = r->source_port == kSnmpNoPort ? 0 : r->source_port;
  if (r->source_address.family != SNMP_FAMILY_NONE) {
    int family = r->source_address.family == SNMP_FAMILY_IPV6 ? AF_INET6 : AF_INET;
    uint16_t bound = 0;
    int fd = BindSocket(family, &r->source_address, port, &bound);
    if (fd < 0) return errno == EADDRINUSE ? SNMP_COMM_ADDRESS_IN_USE : SNMP_COMM_NO_PORT;
    (family == AF_INET6 ? r->socket6 : r->socket) = fd;
    r->source_port = bound;
    TraceBound(fd, r->source_address, bound);
    return SNMP_COMM_OK;
  }
  // Both families on one port: the first bind chooses it when none is given.
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint16_t bound = 0, bound6 = 0;
    int fd = BindSocket(AF_INET, nullptr, port, &bound);
    if (fd < 0) return errno == EADDRINUSE ? SNMP_COMM_ADDRESS_IN_USE : SNMP_COMM_NO_PORT;
    int fd6 = BindSocket(AF_INET6, nullptr, bound, &bound6);
    if (fd6 < 0 && errno == EADDRINUSE && port == 0) {
      close(fd);
      continue;  // the system's choice is taken on IPv6: choose again
    }
    // A host without IPv6 keeps the IPv4 socket alone.
    if (fd6 < 0) Trace(kTraceOutput, "snmp_comm_ip", __LINE__, "Couldn't open AF_INET6 socket, trying AF_INET\n");
    r->socket = fd;
    r->socket6 = fd6;
    r->source_port = bound;
    r->source_address = Wildcard(SNMP_FAMILY_IPV4);
    TraceBound(fd, r->source_address, bound);
    if (fd6 >= 0) TraceBound(fd6, Wildcard(SNMP_FAMILY_IPV6), bound6);
    return SNMP_COMM_OK;
  }
  return SNMP_COMM_NO_PORT;
}

int32_t ResolveDestination(snmp_comm_addr* r) {
  if (r->destination_host.empty()) return SNMP_COMM_OK;
  if (r->destination_port == kSnmpNoPort) return SNMP_COMM_UNDEFINED;
  r->destination_port = htons(r->destination_port);
  r->destination_address = snmp_string_to_address(r->destination_host.c_str());
  return SNMP_COMM_OK;
}

int32_t ResolveSource(snmp_comm_addr* r) {
  bool resolved = false;
  if (!r->source_service.empty()) {
    servent* service = getservbyname(r->source_service.c_str(), r->domain == SNMP_COMM_DOMAIN_UDP ? "udp" : "tcp");
    if (service) {
      r->source_port = static_cast<uint16_t>(service->s_port);
      resolved = true;
    } else if (r->source_port == kSnmpNoPort) {
      return SNMP_COMM_UNDEFINED;
    }
  }
  if (!resolved && r->source_port != kSnmpNoPort) r->source_port = htons(r->source_port);
  if (!r->source_host.empty()) {
    r->source_address = snmp_string_to_address(r->source_host.c_str());
    if (r->source_address.family == SNMP_FAMILY_NONE) return SNMP_COMM_UNDEFINED;
  }
  return SNMP_COMM_OK;
}

const std::string& LocalHostName() {
  static const std::string name = [] {
    char host[257] = {};
    return gethostname(host, 256) == 0 ? std::string(host) : std::string();
  }();
  return name;
}

int32_t CreateHandle(const snmp_comm_addr* record, uint32_t* handle) {
  Lists& l = TheLists();
  {
    ListLock lock(l);
    if (!l.initialised || !record || !(record->domain & l.domains)) return SNMP_COMM_NOT_INITIALIZED;
  }
  if (record->domain != SNMP_COMM_DOMAIN_TCP && record->domain != SNMP_COMM_DOMAIN_UDP) return SNMP_COMM_INVALID_HANDLE;
  auto element = std::make_unique<Element>();
  snmp_comm_addr& r = element->record;
  r = *record;
  r.socket = r.socket6 = -1;
  if (int32_t rc = ResolveSource(&r)) return rc;
  r.local_host = LocalHostName();
  if (int32_t rc = ResolveDestination(&r)) return rc;
  if (r.domain == SNMP_COMM_DOMAIN_TCP) return SNMP_COMM_NO_PORT;  // no TCP transport
  if (int32_t rc = SetupUdpPort(&r)) return rc;
  ListLock lock(l);
  uint32_t h = kUdpEndpoint + l.sequence;
  l.sequence = (l.sequence + 1) & 0xFFFFFF;
  element->handle = h;
  r.handle = h;
  TraceRecord("setup_udp_port", __LINE__, r);
  l.by_class[kUdpEndpoint][h] = std::move(element);
  *handle = h;
  return SNMP_COMM_OK;
}

int32_t SendOn(const snmp_comm_addr& r, const snmpTransportAddress& to, uint16_t port, const uint8_t* data,
               uint32_t length) {
  sockaddr_storage storage;
  socklen_t size = SocketAddress(to, port, &storage);
  if (size == 0) return SNMP_COMM_DOMAIN_UNKNOWN;
  // The socket of the destination's family; no IPv4-mapped sends.
  int fd = to.family == SNMP_FAMILY_IPV6 ? r.socket6 : r.socket;
  if (fd < 0) return SNMP_COMM_IO_ERROR;
  ssize_t sent = sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&storage), size);
  return sent == static_cast<ssize_t>(length) ? SNMP_COMM_OK : SNMP_COMM_IO_ERROR;
}

}  // namespace

const char* snmp_comm_error_text(int32_t code) {
  for (const ErrorText& e : kErrorTexts) {
    if (e.code == code) return e.text;
  }
  return "Unknown Error";
}

int32_t snmp_comm_init(int32_t domain_mask) {
  SnmpEngineLock engine(snmp_engine_mutex());
  Lists& l = TheLists();
  ListLock lock(l);
  if (!l.initialised) {
    l.by_class.clear();
    l.initialised = true;
  }
  if (domain_mask & (SNMP_COMM_DOMAIN_TCP | SNMP_COMM_DOMAIN_UDP)) l.domains = 3;
  return SNMP_COMM_OK;
}

int32_t snmp_comm_term(int32_t domain_mask) {
  SnmpEngineLock engine(snmp_engine_mutex());
  if (!(domain_mask & 3)) return SNMP_COMM_OK;
  Lists& l = TheLists();
  ListLock lock(l);
  for (uint32_t c : {0x01000000u, 0x02000000u, 0x03000000u}) {
    for (auto& [handle, element] : l.by_class[c]) CloseSockets(&element->record);
    l.by_class[c].clear();
  }
  return SNMP_COMM_OK;
}

int32_t init_snmp_comm_addr(int32_t domain, snmp_comm_addr* r) {
  if (!r) return SNMP_COMM_INVALID_ARGUMENT;
  {
    Lists& l = TheLists();
    ListLock lock(l);
    if (!(domain & l.domains)) return SNMP_COMM_NOT_INITIALIZED;
  }
  *r = snmp_comm_addr{};
  r->domain = domain;
  return domain == SNMP_COMM_DOMAIN_TCP || domain == SNMP_COMM_DOMAIN_UDP ? SNMP_COMM_OK
                                                                          : SNMP_COMM_DOMAIN_NOT_SUPPORTED;
}

namespace {

// Create and connect: the same binding of a UDP endpoint, traced under their own names.
int32_t OpenHandle(const char* name, const char* ip_name, const snmp_comm_addr* record, uint32_t* handle) {
  SnmpEngineLock engine(snmp_engine_mutex());
  if (!handle) return SNMP_COMM_INVALID_ARGUMENT;
  Trace(kTraceOutput, "snmp_comm", __LINE__, "%s() request for domain %x\n", name,
        record ? static_cast<unsigned>(record->domain) : 0u);
  int32_t rc = Failed("snmp_comm_ip", __LINE__, ip_name, CreateHandle(record, handle));
  Trace(kTraceOutput, "snmp_comm", __LINE__, "%s() done with result %d\n", name, static_cast<int>(rc));
  return rc;
}

}  // namespace

int32_t create_snmp_communication_handle(const snmp_comm_addr* record, uint32_t* handle) {
  return OpenHandle("create_snmp_communication_handle", "create_snmp_communication_handle_ip", record, handle);
}

int32_t connect_snmp_communication_handle(const snmp_comm_addr* record, uint32_t* handle) {
  return OpenHandle("connect_snmp_communication_handle", "connect_snmp_communication_handle_ip", record, handle);
}

int32_t close_snmp_communication_handle(uint32_t handle) {
  SnmpEngineLock engine(snmp_engine_mutex());
  Lists& l = TheLists();
  ListLock lock(l);
  if (!l.initialised) return SNMP_COMM_NOT_INITIALIZED;
  uint32_t c = handle & kSnmpHandleClassMask;
  if (c != 0x01000000 && c != 0x02000000 && c != 0x03000000) {
    return Failed("snmp_comm", __LINE__, "close_snmp_communication_handle", SNMP_COMM_INVALID_HANDLE);
  }
  auto& list = l.by_class[c];
  auto it = list.find(handle);
  if (it != list.end()) {
    CloseSockets(&it->second->record);
    list.erase(it);
  }
  return SNMP_COMM_OK;
}

int32_t send_snmp_communication_data(uint32_t handle, const uint8_t* data, uint32_t length) {
  SnmpEngineLock engine(snmp_engine_mutex());
  if (!TheLists().initialised) return SNMP_COMM_NOT_INITIALIZED;
  uint32_t c = handle & kSnmpHandleClassMask;
  if (c != 0x02000000 && c != 0x03000000) {
    return Failed("snmp_comm", __LINE__, "send_snmp_communication_data", SNMP_COMM_INVALID_HANDLE);
  }
  int32_t rc = SNMP_COMM_INVALID_HANDLE;
  get_snmp_comm_addr_elem(handle, [&](Element& e) {
    const snmp_comm_addr& r = e.record;
    if (r.domain == SNMP_COMM_DOMAIN_TCP) rc = SNMP_COMM_OK;
    else if (r.domain != SNMP_COMM_DOMAIN_UDP) rc = SNMP_COMM_DOMAIN_UNKNOWN;
    else if (r.destination_port == kSnmpNoPort) rc = SNMP_COMM_NO_DESTINATION;
    else rc = SendOn(r, r.destination_address, r.destination_port, data, length);
  });
  return Failed("snmp_comm_ip", __LINE__, "send_snmp_communication_data_ip", rc);
}

int32_t send_snmp_communication_data_to(uint32_t handle, const snmp_comm_addr* destination, const uint8_t* data,
                                        uint32_t length) {
  SnmpEngineLock engine(snmp_engine_mutex());
  if (!TheLists().initialised) return SNMP_COMM_NOT_INITIALIZED;
  if ((handle & kSnmpHandleClassMask) != kUdpEndpoint || !destination) {
    return Failed("snmp_comm", __LINE__, "send_snmp_communication_data_to", SNMP_COMM_INVALID_HANDLE);
  }
  snmp_comm_addr scratch;
  scratch.domain = destination->domain;
  scratch.destination_port = destination->destination_port;
  scratch.destination_host = destination->destination_host;
  scratch.destination_address = destination->destination_address;
  if (int32_t rc = ResolveDestination(&scratch)) return rc;
  int32_t rc = SNMP_COMM_INVALID_HANDLE;
  get_snmp_comm_addr_elem(handle, [&](Element& e) {
    if (e.record.domain != SNMP_COMM_DOMAIN_UDP) rc = SNMP_COMM_DOMAIN_UNKNOWN;
    else rc = SendOn(e.record, scratch.destination_address, scratch.destination_port, data, length);
  });
  return Failed("snmp_comm_ip", __LINE__, "send_snmp_communication_data_to", rc);
}

namespace {

int32_t AwaitIp(uint32_t* handle, int32_t timeout, uint8_t** buffer, uint32_t capacity, uint32_t* received) {
  // Room for the largest UDP datagram: a request too large to answer is read whole and
  // answered tooBig, where a cut one could only be dropped as unreadable.
  thread_local uint8_t own_buffer[65535];
  *received = 0;
  if (!TheLists().initialised) return SNMP_COMM_NOT_INITIALIZED;
  if (!*buffer) {
    *buffer = own_buffer;
    capacity = sizeof own_buffer;
  }
  if (timeout < -1) return SNMP_COMM_INVALID_TIMEOUT;
  // The sockets to watch, each with its handle, in the list order 1, 3, 2.
  std::vector<pollfd> fds;
  std::vector<uint32_t> owners;
  {
    Lists& l = TheLists();
    ListLock lock(l);
    auto add = [&](const Element& e) {
      for (int fd : {e.record.socket, e.record.socket6}) {
        if (fd >= 0 && fds.size() < kAwaitSockets) {
          fds.push_back(pollfd{fd, POLLIN, 0});
          owners.push_back(e.handle);
        }
      }
    };
    if (*handle == 0) {
      for (uint32_t c : {0x01000000u, 0x03000000u, 0x02000000u}) {
        for (auto& [h, e] : l.by_class[c]) add(*e);
      }
    } else {
      uint32_t c = *handle & kSnmpHandleClassMask;
      if (c != 0x01000000 && c != 0x02000000 && c != 0x03000000) {
        return Failed("snmp_comm", __LINE__, "await_snmp_communication_data", SNMP_COMM_INVALID_HANDLE);
      }
      auto it = l.by_class[c].find(*handle);
      if (it == l.by_class[c].end()) return SNMP_COMM_INVALID_HANDLE;
      add(*it->second);
    }
  }
  // The wait runs without the engine mutex, so that other engine calls go on meanwhile.
  int ready = poll(fds.data(), fds.size(), timeout < 0 ? -1 : timeout * 1000);
  if (ready < 0) {
    Trace(kErrorOutput, "snmp_comm_ip", __LINE__, "await_snmp_communication_data_ip(): await event failed %d\n",
          static_cast<int>(SNMP_COMM_IO_ERROR));
    return Failed("snmp_comm_ip", __LINE__, "snmp_comm_await_ip_event", SNMP_COMM_IO_ERROR);
  }
  if (ready == 0) return SNMP_COMM_TIMEOUT;
  size_t at = 0;
  while (at < fds.size() && !(fds[at].revents & (POLLIN | POLLERR))) ++at;
  if (at == fds.size()) return SNMP_COMM_UNDEFINED;
  *handle = owners[at];
  if ((*handle & kSnmpHandleClassMask) != kUdpEndpoint) return SNMP_COMM_OK;
  sockaddr_storage from{};
  socklen_t from_length = sizeof from;
  ssize_t n = recvfrom(fds[at].fd, *buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
  Trace(kTraceOutput, "snmp_comm_ip", __LINE__, "await_snmp_communication_data_ip(): recvfrom got %d bytes\n",
        static_cast<int>(n));
  if (n < 0) return Failed("snmp_comm_ip", __LINE__, "await_snmp_communication_data_ip", SNMP_COMM_IO_ERROR);
  if (n == 0) return SNMP_COMM_EOF;
  // The sender becomes the destination of the next send on the handle.
  get_snmp_comm_addr_elem(*handle, [&](Element& e) {
    snmp_comm_addr& r = e.record;
    r.destination_address = snmpTransportAddress{};
    if (from.ss_family == AF_INET6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&from);
      r.destination_address.family = SNMP_FAMILY_IPV6;
      std::memcpy(r.destination_address.address, &in6->sin6_addr, 16);
      r.destination_port = in6->sin6_port;
    } else {
      auto* in = reinterpret_cast<sockaddr_in*>(&from);
      r.destination_address.family = SNMP_FAMILY_IPV4;
      std::memcpy(r.destination_address.address, &in->sin_addr, 4);
      r.destination_port = in->sin_port;
    }
  });
  *received = static_cast<uint32_t>(n);
  return SNMP_COMM_RECEIVED;
}

}  // namespace

int32_t await_snmp_communication_data(uint32_t* handle, int32_t timeout, uint8_t** buffer, uint32_t capacity,
                                      uint32_t* received) {
  if (!handle || !buffer || !received) return SNMP_COMM_INVALID_ARGUMENT;
  Trace(kTraceOutput, "snmp_comm", __LINE__, "await_snmp_communication_data(), handle %8.8X, timeout=%d, data_p=%p\n",
        static_cast<unsigned>(*handle), static_cast<int>(timeout), static_cast<void*>(*buffer));
  int32_t rc = AwaitIp(handle, timeout, buffer, capacity, received);
  Trace(kTraceOutput, "snmp_comm", __LINE__, "await_snmp_communication_data() done with result %d\n",
        static_cast<int>(rc));
  return rc;
}

int32_t create_handle_if_not_existing(uint32_t list_class, const snmp_comm_addr* source,
                                      const snmp_comm_addr* destination, void* user_value, uint32_t* handle) {
  SnmpEngineLock engine(snmp_engine_mutex());
  if (!handle || !source || !destination) return SNMP_COMM_INVALID_ARGUMENT;
  *handle = kSnmpInvalidHandle;
  if (!KnownClass(list_class)) return SNMP_COMM_UNDEFINED;  // there is no such list to insert into
  auto element = std::make_unique<Element>();
  snmp_comm_addr& r = element->record;
  r.domain = destination->domain;
  r.source_service = source->source_service;
  r.source_port = source->source_port;
  r.source_host = source->source_host;
  r.source_address = source->source_address;
  r.destination_port = destination->destination_port;
  r.destination_host = destination->destination_host;
  r.destination_address = destination->destination_address;
  auto ip = [](int32_t d) { return d == SNMP_COMM_DOMAIN_TCP || d == SNMP_COMM_DOMAIN_UDP; };
  if (!ip(source->domain) || !ip(destination->domain)) return SNMP_COMM_DOMAIN_NOT_SUPPORTED;
  Lists& l = TheLists();
  ListLock lock(l);
  for (auto& [h, e] : l.by_class[list_class]) {
    const snmp_comm_addr& o = e->record;
    if (o.domain == r.domain && o.source_port == r.source_port &&
        snmp_address_equal(&o.source_address, &r.source_address) == 1 && o.destination_port == r.destination_port &&
        snmp_address_equal(&o.destination_address, &r.destination_address) == 1) {
      *handle = h;
      return SNMP_COMM_HANDLE_EXISTS;
    }
  }
  uint32_t c = source->domain == SNMP_COMM_DOMAIN_TCP ? 0x03000000u : 0x02000000u;
  uint32_t h = c + l.sequence;
  l.sequence = (l.sequence + 1) & 0xFFFFFF;
  element->handle = h;
  r.handle = h;
  element->user_value = user_value;
  l.by_class[list_class][h] = std::move(element);
  *handle = h;
  return SNMP_COMM_OK;
}

void get_snmp_communication_dest_id(uint32_t handle, snmpCommDestId* id) {
  if (!id) return;
  std::memset(id->octets, 0, sizeof id->octets);
  constexpr const char* kName = "get_snmp_communication_dest_id";
  uint32_t c = handle & kSnmpHandleClassMask;
  if (c != 0x01000000 && c != 0x02000000 && c != 0x03000000) {
    Failed("snmp_comm", __LINE__, kName, SNMP_COMM_INVALID_HANDLE);
    return;
  }
  int32_t rc = SNMP_COMM_INVALID_ARGUMENT;
  get_snmp_comm_addr_elem(handle, [&](Element& e) {
    const snmp_comm_addr& r = e.record;
    rc = SNMP_COMM_OK;
    if (r.domain == SNMP_COMM_DOMAIN_TCP) {
      std::memcpy(id->octets, &r.socket, sizeof r.socket);
    } else if (r.domain == SNMP_COMM_DOMAIN_UDP) {
      std::memcpy(id->octets, &r.destination_port, 2);
      std::memcpy(id->octets + 4, &r.destination_address.family, 4);
      std::memcpy(id->octets + 8, r.destination_address.address, 16);
    } else {
      rc = SNMP_COMM_DOMAIN_NOT_SUPPORTED;
    }
  });
  Failed("snmp_comm", __LINE__, kName, rc);
}

bool snmp_comm_handle_record(uint32_t handle, snmp_comm_addr* out) {
  return get_snmp_comm_addr_elem(handle, [&](Element& e) { *out = e.record; });
}

int32_t get_snmp_communication_descriptor(uint32_t handle, int* socket) {
  if (!socket) return SNMP_COMM_INVALID_ARGUMENT;
  *socket = 0;
  uint32_t c = handle & kSnmpHandleClassMask;
  if (c != 0x01000000 && c != 0x02000000 && c != 0x03000000) return SNMP_COMM_INVALID_HANDLE;
  int32_t rc = SNMP_COMM_INVALID_ARGUMENT;
  get_snmp_comm_addr_elem(handle, [&](Element& e) {
    if (e.record.domain != SNMP_COMM_DOMAIN_TCP && e.record.domain != SNMP_COMM_DOMAIN_UDP) {
      rc = SNMP_COMM_DOMAIN_NOT_SUPPORTED;
      return;
    }
    *socket = e.record.socket >= 0 ? e.record.socket : e.record.socket6;
    rc = SNMP_COMM_OK;
  });
  return rc;
}

}  // namespace gnxhost
