// Registration of this agent's node with a monitoring server that the lookup found,
// with the older registration for servers that do not know the extended one, and the
// heartbeat request the agent starts by itself afterwards.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/caller_check.h"
#include "qgn/node.h"
#include "qgn/oplog.h"
#include "qgn/rpc_remote_manager.h"
#include "qgn/status.h"

namespace {
constexpr uint32_t kUnknownOperation = 0x1C010002;

// Whether a socket of user holder may be a server on this host that the agent registers
// with: one of the user of the first such server it registered with (any user before that),
// root, or the agent's own user. Root and the agent's user hold every power over the agent
// already (they may trace it, replace its files or be it), so refusing them guards nothing.
bool MayBeTheServersUser(std::optional<uid_t> serversUser, uid_t holder) {
  return !serversUser || holder == *serversUser || holder == 0 || holder == geteuid();
}

// The server's endpoint as traces name it ("127.0.0.1[1918]").
std::string EndpointText(const lb__entry_t& server) {
  char host[101] = {};
  uint32_t hostLength = 100;
  uint32_t port = 0;
  status__t st = 0;
  socket__to_numeric_name(server.address, server.addressLength, host, &hostLength, &port, &st);
  if (st != 0) return "unknown";
  return std::string(host, hostLength < 100 ? hostLength : 100) + "[" + std::to_string(port) + "]";
}

}  // namespace

bool RPC_RemoteManager::HeldByServersUser(const lb__entry_t& server,
                                          const std::optional<qfn::LocalSocket>& holder) {
  RAS1_DECLARE("QGN");
  std::optional<uid_t> serversUser;
  {
    std::lock_guard<qfn::Lock> hold(bindMutex_);
    serversUser = serversUser_;
  }
  if (!holder || MayBeTheServersUser(serversUser, holder->uid)) return true;
  RAS1_TRACE(RAS1_ERROR,
             "Registration with MALVO%s%s at %s refused: its endpoint on this host is held by "
             "another user (uid %u) than the server's (uid %u).",
             server.annotation[0] != '\0' ? " " : "", server.annotation,
             EndpointText(server).c_str(), static_cast<unsigned>(holder->uid),
             static_cast<unsigned>(*serversUser));
  return false;
}

int Populate_Reserved_Buffer(Novem_RPX_RegEx_WorkA_t* work, const char* patch) {
  RAS1_DECLARE("QGN");
  size_t n = patch != nullptr ? strlen(patch) : 0;
  if (n > 1000) n = 1000;  // the buffer's lengths are 16-bit and it travels in one call
  RAS1_TRACE(RAS1_DETAIL, "Allocating buffer of %d bytes", static_cast<int>(n + 4));
  uint8_t* bytes = static_cast<uint8_t*>(calloc(n + 4, 1));
  if (bytes == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate registration work buffer!");
    work->size = work->workArray_len = 0;
    work->workArray = nullptr;
    return 1;
  }
  bytes[1] = 1;
  // The length goes in this host's byte order; the receiver converts by the call's
  // data representation.
  uint16_t length = static_cast<uint16_t>(n);
  memcpy(bytes + 2, &length, 2);
  if (n != 0) memcpy(bytes + 4, patch, n);
  work->size = work->workArray_len = static_cast<int16_t>(n + 4);
  work->workArray = bytes;
  return 0;
}

int RPC_RemoteManager::RegisterWithProxy() {
  RAS1_DECLARE("QGN");
  lb__entry_t server;
  {
    std::lock_guard<qfn::Lock> hold(bindMutex_);
    server = server_;
  }
  // The new binding is made and registered on its own; it replaces the current one only
  // at the end, so senders using the current binding never wait for this call.
  status__t st = 0;
  handle_t binding = rpc__bind(&server.object, server.address, server.addressLength, &st);
  if (st != 0 || binding == nullptr) return st != 0 ? static_cast<int>(st) : -1;
  uint32_t family = server.addressLength >= 2
                        ? static_cast<uint32_t>(server.address[0]) |
                              (static_cast<uint32_t>(server.address[1]) << 8)
                        : 2;
  uint32_t portStatus = 0;
  listenPort_ = JQRA_reg_get_port(family, &portStatus);

  const char* affinity = RemoteManagerProductAffinity();
  bool dynamic = affinity[0] == '%' || affinity[0] == '&';
  RAS1_TRACE(RAS1_DETAIL, dynamic ? "*INFO: Novem register using dynamic affinity"
                                  : "*INFO: Novem register using static affinity");
  Novem_RPX_RegEx_WorkA_t work{};
  Populate_Reserved_Buffer(&work, Novem_GetPatchLevels());
  // The persisted situations: a manager that was off only because the previous server
  // did not support them is enabled again for this one.
  AgentServices* services = Novem_AgentServices();
  int16_t persistedCount = services->PersistedSituationsForRegistration();
  uint32_t version = 0, build = 0, autostart = 0, heartbeat = 0, word = 0;
  // A server on this host is known by its user: while another user holds its endpoint, it
  // is not called, and the agent goes on as for a server that does not answer.
  uint32_t status = kCallerNotAuthorised;
  uint32_t fault = 0;
  const std::optional<qfn::LocalSocket> holder =
      Novem_EndpointSocket(server.address, server.addressLength);
  if (HeldByServersUser(server, holder)) {
    // The server may call the agent as soon as it has answered, before this thread has taken
    // the answer: meanwhile it is known by what holds its endpoint now.
    {
      std::lock_guard<qfn::Lock> hold(bindMutex_);
      registeredSocket_ = holder;
    }
    RAS1_TRACE(RAS1_DETAIL, "Calling Novem_RPX_Register_Ex_v1 RPC function, sit count=%d",
               persistedCount);
    fault = PFM1_Run([&] {
      status = novem_call::Register_Ex_v1(
          binding, Novem_GetOriginnode(), affinity, listenPort_, NOVEM_FRAMEWORK_LEVEL,
          Novem_GetCapabilities(), static_cast<uint32_t>(static_cast<uint16_t>(persistedCount)),
          &version, &build, &autostart, &heartbeat, &word, &work);
    });
  }
  if (fault != 0) {
    RAS1_TRACE(RAS1_ERROR, "Caught exception from Novem_RPX_Register_Ex_v1 RPC call.\n");
    status = 0xFFFFFFFF;
  }
  RAS1_TRACE(RAS1_DETAIL,
             "Register_Ex_v1 for %s returned status 0x%x, malvo version %u malvo bld %u, "
             "AutoStatus %u, heartbeat req %u, arraylen %d ",
             Novem_GetOriginnode(), status, version, build, autostart, heartbeat,
             static_cast<int>(work.workArray_len));
  bool extended = status == 0;
  bool olderServer = false;
  int32_t international = 0;
  if (status == 0) {
    if (work.workArray != nullptr && work.workArray_len > 0 && work.workArray[0] == 1) {
      international = 1;
      RAS1_TRACE(RAS1_DETAIL, "*INFO: Novem connected to internationalized MALVO.\n");
    }
    if (autostart == 0)
      RAS1_TRACE(RAS1_DETAIL,
                 "Proxy situation autostarts not done yet. Waiting for reconnect notice.");
    if (dynamic && version < NOVEM_FRAMEWORK_LEVEL) {
      char text[200];
      snprintf(text, sizeof text, "HALVEX %s V:%d ineligible, no dynamic affinity support!",
               server.annotation, static_cast<int>(version));
      RAS1_TRACE(RAS1_ERROR, "%s", text);
      Vexo_insert_log("QGNREG005", text, "Novem Manager");
      status = VEXO_ST_NO_DYNAMIC_AFFINITY;
    }
  } else if (status == kUnknownOperation && !dynamic) {
    RAS1_TRACE(RAS1_DETAIL, "Calling Novem_RPX_Register RPC function.");
    fault = PFM1_Run([&] {
      status = novem_call::Register(binding, Novem_GetOriginnode(), affinity, listenPort_,
                                    NOVEM_FRAMEWORK_LEVEL, Novem_GetCapabilities());
    });
    if (fault != 0) {
      RAS1_TRACE(RAS1_ERROR, "Caught exception from Novem_RPX_Register RPC call.\n");
      status = 0xFFFFFFFF;
    } else if (status == 0) {
      RAS1_TRACE(RAS1_DETAIL, "*INFO: Novem connected to NON internationalized MALVO.\n");
      olderServer = true;
    }
  }
  Novem_RPX_RegEx_WorkA_t_free(&work);
  // The server is known by what holds its endpoint now that it has answered; another user
  // may have taken it while the call went.
  std::optional<qfn::LocalSocket> endpoint;
  if (status == 0) endpoint = Novem_EndpointSocket(server.address, server.addressLength);
  if (status == 0 && !HeldByServersUser(server, endpoint)) {
    status = kCallerNotAuthorised;
    endpoint.reset();
  }

  handle_t previous = nullptr;
  {
    std::lock_guard<qfn::Lock> hold(bindMutex_);
    previous = binding_;
    registeredSocket_ = endpoint;
    if (endpoint && !serversUser_) serversUser_ = endpoint->uid;
    if (status == 0) {
      binding_ = binding;
      bindTime_ = static_cast<int32_t>(time(nullptr));
      if (extended) {
        version_ = version;
        build_ = build;
        autostart_ = autostart;
      }
      internationalized_ = international;
    } else {
      binding_ = nullptr;
      bindTime_ = 0;
    }
  }
  ReleaseHandle(previous);
  if (status != 0) {
    ReleaseHandle(binding);
    ActiveProxyConnection(0);
    RAS1_TRACE(RAS1_DETAIL, "Unable to connect to MALVO %s.", server.annotation);
    return static_cast<int>(status);
  }
  ActiveProxyConnection(1);
  if (olderServer) services->PersistedSituationsUnsupported();
  if (extended && heartbeat != 0) finishExtRegistration(heartbeat, persistedCount);
  CheckHeartbeatRequest();
  services->AutonomousServerReached();
  return 0;
}

int RPC_RemoteManager::finishExtRegistration(uint32_t heartbeat, int16_t persisted) {
  RAS1_DECLARE("QGN");
  TargetTable target{};
  memcpy(target.applName, "*", 2);
  memcpy(target.tableName, "RNODESTS", 9);
  StartDetail start;
  RequestDetail& detail = start.detail;
  detail.sampleType = static_cast<_IntfSampleType>(2);
  detail.interval = 600000;
  snprintf(detail.situationName, sizeof detail.situationName, "HEARTBEAT");
  start.instructions.reset(new (std::nothrow) char[1]{'\0'});
  if (start.instructions == nullptr) RAS1_TRACE(RAS1_ERROR, "Unable to allocate memory for instr.");
  snprintf(detail.destinationNode, sizeof detail.destinationNode, "%s", Novem_GetOriginnode());
  ContextInfo context{heartbeat, 0};
  RAS1_TRACE(RAS1_DETAIL, "Self-starting agent heartbeat for %s.", Novem_GetOriginnode());
  int status = Start(&target, std::move(start), &context);
  // The persisted request-list exchange, once the server has started its situations.
  if (status != 0 || autostart_ == 0) return status;
  return startRequestListExchange(&context, persisted);
}

int RPC_RemoteManager::startRequestListExchange(ContextInfo* heartbeat, int16_t persisted) {
  RAS1_DECLARE("QGN");
  AgentServices* services = Novem_AgentServices();
  if (!services->PersistedRequestListWanted() || persisted <= 0) return 0;
  if (beginPersistExchange() != 0) {
    RAS1_TRACE(RAS1_DETAIL, "Skipping persist request list exchange, it is currently in-progress.");
    return 0;
  }
  int status = sendRequestList();
  if (status != 0) {
    finishedPersistExchange();
    RAS1_TRACE(RAS1_DETAIL,
               "Request list send failed, stopping agent heartbeat for reconnect! Node %s %u.%u",
               Novem_GetOriginnode(), heartbeat->proxyRequestId, heartbeat->agentRequestId);
    // Without its heartbeat the agent reconnects, and the list goes again then.
    RemoteManager::Stop(heartbeat);
  }
  services->PersistedRequestListSent(status);
  return status;
}
