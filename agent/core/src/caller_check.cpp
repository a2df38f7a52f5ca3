// Which callers may manage the agent's requests.
#include "qgn/caller_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core_settings.h"
#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "qfn/socket_owner.h"
#include "qgn/oplog.h"
#include "qgn/rpc_remote_manager.h"
#include "qtr/qtr.h"

bool Novem_NumericHost(const uint8_t* address, uint32_t length, char (&host)[101]) {
  uint32_t hostLength = 100;
  uint32_t port = 0;
  status__t st = 0;
  host[0] = '\0';
  if (address == nullptr || length == 0) return false;
  socket__to_numeric_name(address, length, host, &hostLength, &port, &st);
  if (st != 0) return false;
  host[hostLength < 100 ? hostLength : 100] = '\0';
  return host[0] != '\0';
}

bool RPC_RemoteManager::ServerHost(char (&host)[101]) {
  std::lock_guard<qfn::Lock> hold(bindMutex_);
  return Novem_NumericHost(server_.address, server_.addressLength, host);
}

std::vector<uint8_t> RPC_RemoteManager::ServerAddress() {
  std::lock_guard<qfn::Lock> hold(bindMutex_);
  const uint32_t length = std::min<uint32_t>(server_.addressLength, sizeof server_.address);
  return std::vector<uint8_t>(server_.address, server_.address + length);
}

std::optional<qfn::LocalSocket> RPC_RemoteManager::RegisteredServerSocket() {
  std::lock_guard<qfn::Lock> hold(bindMutex_);
  return registeredSocket_;
}

bool RPC_RemoteManager::IsServerHost(const char* host) {
  char server[101];
  return ServerHost(server) && strcmp(server, host) == 0;
}

void RPC_RemoteManager::AddSendtoHost(const char* host) {
  std::lock_guard<std::mutex> hold(sendtoMutex_);
  sendtoHosts_.emplace_back(host);
}

void RPC_RemoteManager::RemoveSendtoHost(const char* host) {
  std::lock_guard<std::mutex> hold(sendtoMutex_);
  auto found = std::find(sendtoHosts_.begin(), sendtoHosts_.end(), host);
  if (found != sendtoHosts_.end()) sendtoHosts_.erase(found);
}

bool RPC_RemoteManager::IsSendtoHost(const char* host) {
  std::lock_guard<std::mutex> hold(sendtoMutex_);
  return std::find(sendtoHosts_.begin(), sendtoHosts_.end(), host) != sendtoHosts_.end();
}

namespace {

// A transport address as the kernel's socket look-up takes it.
struct Endpoint {
  char host[101] = "unknown";  // numeric, as the RPC layer names hosts ("ip:#127.0.0.1")
  uint32_t port = 0;
  uint32_t family = 0;  // the RPC family code, for this agent's own port in it
  int protocol = 0;     // IPPROTO_UDP for the datagram transports, IPPROTO_TCP for the
                        // connection ones (the pipes over TCP), else 0
  uint32_t pipeBase = 1918;  // a pipe's well-known base port: 3660 for the secure pipes
  sockaddr_storage socket{};
  bool hasSocket = false;
};

Endpoint EndpointOf(const uint8_t* address, uint32_t length) {
  Endpoint end;
  if (address == nullptr || length < 2 || !Novem_NumericHost(address, length, end.host)) return end;
  end.family = static_cast<uint32_t>(address[0]) | (static_cast<uint32_t>(address[1]) << 8);
  char text[200];
  uint32_t textLength = sizeof text - 1;
  if (QTR1_AddressToString(address, length, text, &textLength, &end.port) != QTR1_STC_OK)
    return end;
  const std::string_view whole(text, std::min<size_t>(textLength, sizeof text - 1));
  const size_t colon = whole.find(':');
  if (colon == std::string_view::npos) return end;
  const std::string_view protseq = whole.substr(0, colon);
  std::string host(whole.substr(colon + 1));
  if (!host.empty() && host.front() == '#') host.erase(0, 1);
  // An IPv6 host is written in parentheses ("ip6.spipe:(::1)").
  if (host.size() >= 2 && host.front() == '(' && host.back() == ')')
    host = host.substr(1, host.size() - 2);
  if (protseq.find("udp") != std::string_view::npos) end.protocol = IPPROTO_UDP;
  if (protseq.find("pipe") != std::string_view::npos && protseq.rfind("ip", 0) == 0)
    end.protocol = IPPROTO_TCP;
  if (protseq.find("spipe") != std::string_view::npos) end.pipeBase = 3660;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&end.socket);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&end.socket);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(end.port));
    end.hasSocket = true;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(end.port));
    end.hasSocket = true;
  }
  return end;
}

// Where a caller's packets arrive: its own host (the one address a loopback caller and
// this agent share) at this agent's port of the caller's family.
sockaddr_storage ArrivalOf(const Endpoint& caller) {
  sockaddr_storage local = caller.socket;
  uint32_t status = 0;
  const auto port = htons(static_cast<uint16_t>(JQRA_reg_get_port(caller.family, &status)));
  if (local.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in*>(&local)->sin_port = status == 0 ? port : 0;
  else
    reinterpret_cast<sockaddr_in6*>(&local)->sin6_port = status == 0 ? port : 0;
  return local;
}

const sockaddr* AsSocket(const sockaddr_storage& address) {
  return reinterpret_cast<const sockaddr*>(&address);
}

// A caller as the transport names it and, over a connection transport, the two ends of its
// connection as this side's kernel names them: the endpoint a connection's peer gives in
// its identification is its own word, the connection's far end is not.
struct Caller {
  Endpoint named;
  Endpoint far;   // the connection's far end (no socket for a datagram caller)
  Endpoint near;  // this side's end of it
};

// The port a pipe endpoint's process listens on: the first of the endpoint's group of 4096
// (its top four bits), whose low twelve bits are the pipe transports' base port (the
// protocol's "port" keyword, else the well-known 1918, or 3660 for a secure pipe) on every
// process of the host.
uint16_t PipeListenPort(const Endpoint& endpoint) {
  uint32_t base = endpoint.pipeBase;
  QTR1_keyvalue_t value{};
  if (QTR1_ConfigTransport(static_cast<uint16_t>(endpoint.family), "port", &value) == 0 &&
      value.type == QTR1_VALUE_NUMBER && value.first >= 1 && value.first <= 65535)
    base = value.first;
  const uint32_t port = (endpoint.port & 0xF000u) | (base & 0x0FFFu);
  return static_cast<uint16_t>(port == 0 ? 4096 : port);
}

// The socket holding a server's endpoint on this host: its datagram socket, or the socket
// listening for its pipe's connections. None when that endpoint is not on this host.
std::optional<qfn::LocalSocket> EndpointSocket(const Endpoint& server) {
  if (!server.hasSocket || (server.protocol != IPPROTO_UDP && server.protocol != IPPROTO_TCP))
    return std::nullopt;
  sockaddr_storage socket = server.socket;
  if (server.protocol == IPPROTO_TCP) {
    const uint16_t port = htons(PipeListenPort(server));
    if (socket.ss_family == AF_INET)
      reinterpret_cast<sockaddr_in*>(&socket)->sin_port = port;
    else
      reinterpret_cast<sockaddr_in6*>(&socket)->sin6_port = port;
  }
  const sockaddr_storage arrival = ArrivalOf(server);
  return qfn::FindLoopbackSocket(server.protocol, AsSocket(socket), AsSocket(arrival));
}

// The socket of this host the caller called from: the one that sent the datagram, or the
// one holding the far end of the caller's connection. None for a caller elsewhere.
std::optional<qfn::LocalSocket> CallerSocket(const Caller& caller) {
  if (caller.named.protocol == IPPROTO_UDP) {
    if (!caller.named.hasSocket) return std::nullopt;
    const sockaddr_storage arrival = ArrivalOf(caller.named);
    return qfn::FindLoopbackSocket(IPPROTO_UDP, AsSocket(caller.named.socket), AsSocket(arrival));
  }
  if (caller.named.protocol == IPPROTO_TCP && caller.far.hasSocket && caller.near.hasSocket)
    return qfn::FindLoopbackSocket(IPPROTO_TCP, AsSocket(caller.far.socket),
                                   AsSocket(caller.near.socket));
  return std::nullopt;
}

// Why a caller on the server's host is the server itself, as the server was when it
// registered (registered: what held its endpoint on this host then). Where that endpoint is
// on this host: the registered socket itself, or, while that socket still holds the
// endpoint, a socket of its user (root's always). Once the registered socket has closed
// nothing on this host is the server, whoever holds the endpoint now, until a server
// registers again. A server elsewhere is known by its datagram endpoint alone. Empty when
// the caller is not the server.
std::string ServerIdentity(const Caller& caller, const Endpoint& server,
                           const std::optional<qfn::LocalSocket>& registered) {
  const std::optional<qfn::LocalSocket> from = CallerSocket(caller);
  if (!from) {
    if (!registered && caller.named.protocol == IPPROTO_UDP && server.protocol == IPPROTO_UDP &&
        caller.named.port == server.port)
      return "its endpoint";
    return "";
  }
  if (!registered) return "";  // the server's endpoint was not on this host when it registered
  if (from->IsSameSocket(*registered)) return "its endpoint";
  const std::optional<qfn::LocalSocket> now = EndpointSocket(server);
  if (!now || !now->IsSameSocket(*registered)) return "";
  if (from->uid == registered->uid) return "a socket of the server's user";
  if (from->uid == 0) return "root's socket";
  return "";
}

}  // namespace

namespace {

// One end of the caller's connection (mode QTR1_LOCALIZE_CONNECTION_PEER or _SELF).
Endpoint ConnectionEnd(handle_t handle, const uint8_t* address, uint32_t length, uint32_t mode) {
  uint8_t end[104];
  std::memcpy(end, address, length);
  uint32_t endLength = length;
  if (QRPS0_LocalizeAddress(handle, end, &endLength, mode) != 0 || endLength > sizeof end)
    return Endpoint();
  return EndpointOf(end, endLength);
}

// The caller of this server call as the transport names it, with its connection's ends.
Caller CallerOf(handle_t handle) {
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  rpc__inq_binding(handle, address, &length, &st);
  Caller caller;
  if (st != 0 || length > sizeof address) return caller;
  caller.named = EndpointOf(address, length);
  if (caller.named.protocol == IPPROTO_TCP) {
    caller.far = ConnectionEnd(handle, address, length, QTR1_LOCALIZE_CONNECTION_PEER);
    caller.near = ConnectionEnd(handle, address, length, QTR1_LOCALIZE_CONNECTION_SELF);
  }
  return caller;
}

// Whether a caller on the registered server's host is that server (traced when only the
// host-only setting lets it pass); false for a caller on another host.
bool IsTheServer(const Caller& who, RPC_RemoteManager* manager, const char* operation) {
  RAS1_DECLARE("QGN");
  static const bool hostOnly = qfn::ReadSetting(qgn_core_settings::kCallerHostOnly);
  const Endpoint& caller = who.named;
  if (manager == nullptr || strcmp(caller.host, "unknown") == 0 ||
      !manager->IsServerHost(caller.host))
    return false;
  const std::vector<uint8_t> address = manager->ServerAddress();
  const Endpoint server = EndpointOf(address.data(), static_cast<uint32_t>(address.size()));
  const std::string identity = ServerIdentity(who, server, manager->RegisteredServerSocket());
  if (!identity.empty()) {
    RAS1_TRACE(RAS1_DETAIL, "%s from %s port %u: the monitoring server (%s).", operation,
               caller.host, caller.port, identity.c_str());
    return true;
  }
  if (!hostOnly) return false;
  RAS1_TRACE(RAS1_ERROR,
             "%s from %s port %u accepted on the server's host alone (%s); the server "
             "registered at port %u.",
             operation, caller.host, caller.port, qgn_core_settings::kCallerHostOnly.name,
             server.port);
  return true;
}

}  // namespace

std::optional<qfn::LocalSocket> Novem_EndpointSocket(const uint8_t* address, uint32_t length) {
  return EndpointSocket(EndpointOf(address, length));
}

bool Novem_CallerIsServer(handle_t handle, const char* operation) {
  RAS1_DECLARE("QGN");
  const Caller who = CallerOf(handle);
  const Endpoint& caller = who.named;
  if (IsTheServer(who, dynamic_cast<RPC_RemoteManager*>(RemoteManager::GetManager()), operation))
    return true;
  RAS1_TRACE(RAS1_ERROR, "%s from %s port %u refused: not the agent's monitoring server.",
             operation, caller.host, caller.port);
  return false;
}

bool Novem_CallerMayManage(handle_t handle, const char* operation) {
  RAS1_DECLARE("QGN");
  const Caller who = CallerOf(handle);
  const Endpoint& caller = who.named;
  auto* manager = dynamic_cast<RPC_RemoteManager*>(RemoteManager::GetManager());
  if (IsTheServer(who, manager, operation)) return true;
  // A server the agent sends rows to, on a host other than its own server's: on the
  // server's host only the server itself manages requests.
  if (manager != nullptr && strcmp(caller.host, "unknown") != 0 &&
      !manager->IsServerHost(caller.host) && manager->IsSendtoHost(caller.host))
    return true;
  RAS1_TRACE(RAS1_ERROR, "%s from %s port %u refused: not the agent's monitoring server.",
             operation, caller.host, caller.port);
  char text[200];
  snprintf(text, sizeof text, "%s from %s refused: not the agent's monitoring server.", operation,
           caller.host);
  Vexo_insert_log("QGNRPC001", text, "QGNARPCX");
  return false;
}
