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
  int protocol = 0;     // IPPROTO_UDP for the datagram transports, else 0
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
  if (protseq.find("udp") != std::string_view::npos) end.protocol = IPPROTO_UDP;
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

// Why a caller on the server's host is the server itself: the same endpoint, or on this
// host a socket of the user that holds the server's endpoint (root's always). Empty when
// it is not.
std::string ServerIdentity(const Endpoint& caller, const Endpoint& server) {
  if (caller.protocol == server.protocol && caller.port == server.port) return "its endpoint";
  // The connection transports carry endpoints of their own over their connections, not the
  // kernel's socket ports: their callers are known by the server's host alone.
  if (caller.protocol != IPPROTO_UDP) return "its host, over a connection transport";
  if (!caller.hasSocket || !server.hasSocket || server.protocol != IPPROTO_UDP) return "";
  const sockaddr_storage arrival = ArrivalOf(caller);
  const std::optional<uid_t> serverUser =
      qfn::LoopbackSocketOwner(server.protocol, AsSocket(server.socket), AsSocket(arrival));
  if (!serverUser) return "";  // the server's endpoint is not on this host
  const std::optional<uid_t> callerUser =
      qfn::LoopbackSocketOwner(caller.protocol, AsSocket(caller.socket), AsSocket(arrival));
  if (!callerUser) return "";
  if (*callerUser == 0) return "root's socket";
  if (*callerUser == *serverUser) return "a socket of the server's user";
  return "";
}

}  // namespace

namespace {

// The caller of this server call as the transport names it.
Endpoint CallerOf(handle_t handle) {
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  rpc__inq_binding(handle, address, &length, &st);
  return st == 0 ? EndpointOf(address, length) : Endpoint();
}

// Whether a caller on the registered server's host is that server (traced when only the
// host-only setting lets it pass); false for a caller on another host.
bool IsTheServer(const Endpoint& caller, RPC_RemoteManager* manager, const char* operation) {
  RAS1_DECLARE("QGN");
  static const bool hostOnly = qfn::ReadSetting(qgn_core_settings::kCallerHostOnly);
  if (manager == nullptr || strcmp(caller.host, "unknown") == 0 ||
      !manager->IsServerHost(caller.host))
    return false;
  const std::vector<uint8_t> registered = manager->ServerAddress();
  const Endpoint server = EndpointOf(registered.data(), static_cast<uint32_t>(registered.size()));
  const std::string identity = ServerIdentity(caller, server);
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

bool Novem_CallerIsServer(handle_t handle, const char* operation) {
  RAS1_DECLARE("QGN");
  const Endpoint caller = CallerOf(handle);
  if (IsTheServer(caller, dynamic_cast<RPC_RemoteManager*>(RemoteManager::GetManager()), operation))
    return true;
  RAS1_TRACE(RAS1_ERROR, "%s from %s port %u refused: not the agent's monitoring server.",
             operation, caller.host, caller.port);
  return false;
}

bool Novem_CallerMayManage(handle_t handle, const char* operation) {
  RAS1_DECLARE("QGN");
  const Endpoint caller = CallerOf(handle);
  auto* manager = dynamic_cast<RPC_RemoteManager*>(RemoteManager::GetManager());
  if (IsTheServer(caller, manager, operation)) return true;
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
