// The send-to connection: bound once to the destination a request names, it sends that
// request's rows and stop notice there and keeps its failures to that request.
#include "qgn/rpc_connect_manager.h"

#include <cstring>
#include <ctime>

#include "qfn/ras1.h"
#include "qgn/caller_check.h"
#include "qgn/status.h"

RPC_RemoteManager::RPC_RemoteManager(const char* destination) {
  RAS1_DECLARE("QGN");
  const char* text = destination != nullptr ? destination : "";
  server_.addressLength = sizeof server_.address;
  status__t st = 0;
  // An empty text would convert to an address without a host: no destination at all.
  if (text[0] == '\0')
    st = VEXO_ST_SEND_QUIET1;
  else
    socket__from_name(0, text, static_cast<uint32_t>(strlen(text)), 0, server_.address,
                      &server_.addressLength, &st);
  if (st != 0) {
    RAS1_TRACE(RAS1_ERROR, "socket__from_name failed: %s, err=%x", text, st);
    server_.addressLength = 0;
    return;
  }
  handle_t binding = rpc__bind(&uuid__nil, server_.address, server_.addressLength, &st);
  if (st == 0 && binding != nullptr) {
    std::lock_guard<qfn::Lock> hold(bindMutex_);
    binding_ = binding;
    bindTime_ = static_cast<int32_t>(time(nullptr));
  } else {
    RAS1_TRACE(RAS1_ERROR, "rpc__bind failed: %s, err=%x", text, st);
  }
  if (binding_ != nullptr) ActiveProxyConnection(1);
  uint32_t family = static_cast<uint32_t>(server_.address[0]) |
                    (static_cast<uint32_t>(server_.address[1]) << 8);
  uint32_t portStatus = 0;  // only the registration uses the port
  listenPort_ = JQRA_reg_get_port(family, &portStatus);
}

RPC_ConnectManager::RPC_ConnectManager(const char* destination)
    : RPC_RemoteManager(destination) {
  // The destination's server may manage the agent's requests while this connection lives.
  auto* process = dynamic_cast<RPC_RemoteManager*>(RemoteManager::GetManager());
  if (process != nullptr && process != this &&
      ServerHost(host_)) {
    process_ = process;
    process_->AddSendtoHost(host_);
  }
}

RPC_ConnectManager::~RPC_ConnectManager() {
  if (process_ != nullptr) process_->RemoveSendtoHost(host_);
}

uint32_t Novem_SendtoStatus(uint32_t status) {
  if (status == VEXO_ST_NOT_CONNECTED || status == VEXO_ST_SEND_FAILED)
    return VEXO_ST_SEND_QUIET1;
  return status;
}

int RPC_ConnectManager::Stopped(ContextInfo* context, unsigned long status) {
  return static_cast<int>(
      Novem_SendtoStatus(static_cast<uint32_t>(RPC_RemoteManager::Stopped(context, status))));
}

int RPC_ConnectManager::Sample(DataSample* sample, ContextInfo* context) {
  return static_cast<int>(
      Novem_SendtoStatus(static_cast<uint32_t>(RPC_RemoteManager::Sample(sample, context))));
}
