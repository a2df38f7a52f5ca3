// Which callers may manage the agent's requests.
#include "qgn/caller_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qfn/ras1.h"
#include "qgn/oplog.h"
#include "qgn/rpc_remote_manager.h"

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
// The caller's numeric host into caller ("unknown" when the RPC layer cannot tell).
bool CallerHost(handle_t handle, char (&caller)[101]) {
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  rpc__inq_binding(handle, address, &length, &st);
  if (st == 0 && Novem_NumericHost(address, length, caller)) return true;
  snprintf(caller, sizeof caller, "%s", "unknown");
  return false;
}
}  // namespace

bool Novem_CallerIsServer(handle_t handle, const char* operation) {
  RAS1_DECLARE("QGN");
  char caller[101];
  if (CallerHost(handle, caller)) {
    auto* manager = dynamic_cast<RPC_RemoteManager*>(RemoteManager::GetManager());
    if (manager != nullptr && manager->IsServerHost(caller)) return true;
  }
  RAS1_TRACE(RAS1_ERROR, "%s from %s refused: not the agent's monitoring server.", operation,
             caller);
  return false;
}

bool Novem_CallerMayManage(handle_t handle, const char* operation) {
  RAS1_DECLARE("QGN");
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  rpc__inq_binding(handle, address, &length, &st);
  char caller[101] = "unknown";
  bool known = st == 0 && Novem_NumericHost(address, length, caller);
  if (known) {
    auto* manager = dynamic_cast<RPC_RemoteManager*>(RemoteManager::GetManager());
    if (manager != nullptr && (manager->IsServerHost(caller) || manager->IsSendtoHost(caller)))
      return true;
  } else {
    snprintf(caller, sizeof caller, "%s", "unknown");
  }
  char text[200];
  snprintf(text, sizeof text, "%s from %s refused: not the agent's monitoring server.", operation,
           caller);
  RAS1_TRACE(RAS1_ERROR, "%s", text);
  Vexo_insert_log("QGNRPC001", text, "QGNARPCX");
  return false;
}
