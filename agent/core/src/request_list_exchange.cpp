// The agent's side of the persisted request-list exchange: the list of persisted
// situations sent after a registration, the acknowledgement of the server's answer, and
// the guard that lets one exchange run at a time.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/node.h"
#include "qgn/oplog.h"
#include "qgn/rpc_remote_manager.h"
#include "qgn/status.h"
#include "qgn/table_manager.h"

uint32_t RPC_RemoteManager::CallRequestList(const char* node, int32_t lastIndex,
                                            StoredRequest* list) {
  uint32_t status = 0;
  // A duplicate of the binding: a re-registration may replace the binding meanwhile.
  handle_t handle = GetHandleToProxy(&status);
  if (handle == nullptr) return status;
  uint32_t fault =
      PFM1_Run([&] { status = novem_call::RequestList(handle, node, lastIndex, list); });
  if (fault != 0) status = fault;
  ReleaseHandle(handle);
  return status;
}

uint32_t RPC_RemoteManager::CallRequestListAck(const char* node, int32_t lastIndex,
                                               StoredRequest* list) {
  uint32_t status = 0;
  handle_t handle = GetHandleToProxy(&status);
  if (handle == nullptr) return status;
  uint32_t fault =
      PFM1_Run([&] { status = novem_call::RequestList_Ack(handle, node, lastIndex, list); });
  if (fault != 0) status = fault;
  ReleaseHandle(handle);
  return status;
}

int RPC_RemoteManager::sendRequestList() {
  RAS1_DECLARE("QGN");
  const char* node = Novem_GetOriginnode();
  AgentServices* services = Novem_AgentServices();
  if (Novem_QueryShutdown() != 0) {
    RAS1_TRACE(RAS1_DETAIL, "Shutdown in progress, ignoring request for node %s", node);
    return static_cast<int>(VEXO_ST_SHUTDOWN_PROGRESS);
  }
  if (ActiveProxyConnection() == 0) {
    RAS1_TRACE(RAS1_DETAIL, "No valid proxy connection, ignoring request for node %s", node);
    return static_cast<int>(VEXO_ST_NOT_CONNECTED);
  }
  int32_t count = services->PersistedSituationCount();
  RAS1_TRACE(RAS1_DETAIL, "Found %d persist situations, node %s", count, node);
  size_t bytes = static_cast<size_t>(count > 0 ? count : 0) * sizeof(StoredRequest);
  std::unique_ptr<StoredRequest[]> list(new (std::nothrow) StoredRequest[count > 0 ? count : 0]);
  if (!list) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate %u bytes for active request list, node %s",
               static_cast<unsigned>(bytes), node);
    return static_cast<int>(VEXO_ST_NO_MANAGER);
  }
  if (bytes != 0) memset(list.get(), 0, bytes);
  services->ListPersistedSituations(list.get(), count);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) {
    RAS1_TRACE(RAS1_DETAIL, "Sending request list for node %s: ", node);
    PrintRequestList(list.get(), count);
  }
  RAS1_TRACE(RAS1_DETAIL, "Calling Novem_RPX_RequestList. sit count=%d", count);
  uint32_t status = CallRequestList(node, count - 1, list.get());
  if (static_cast<int32_t>(status) > 0) {
    char text[160];
    snprintf(text, sizeof text, "RPC call Novem_RPX_RequestList failed, status=0x%x, reqs=%d",
             status, count);
    RAS1_TRACE(RAS1_ERROR, "%s", text);
    Vexo_insert_log("QGNREG003", text, "Novem RequestList");
  }
  return static_cast<int>(status);
}

int RPC_RemoteManager::sendRequestListAck(char* node, StoredRequest* list, int count) {
  RAS1_DECLARE("QGN");
  if (count < 1) {
    RAS1_TRACE(RAS1_DETAIL, "Nothing to do for node %s", node != nullptr ? node : "");
    return 0;
  }
  if (list == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input list pointer is NULL for node %s", node != nullptr ? node : "");
    return 1;
  }
  if (Novem_QueryShutdown() != 0) {
    RAS1_TRACE(RAS1_DETAIL, "Shutdown in progress, ignoring request list ack for node %s", node);
    return static_cast<int>(VEXO_ST_SHUTDOWN_PROGRESS);
  }
  if (ActiveProxyConnection() == 0) {
    RAS1_TRACE(RAS1_DETAIL, "No valid proxy connection, ignoring request list ack for node %s",
               node);
    return static_cast<int>(VEXO_ST_NOT_CONNECTED);
  }
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) {
    RAS1_TRACE(RAS1_DETAIL, "Sending request list for node %s: ", node);
    PrintRequestList(list, count);
  }
  RAS1_TRACE(RAS1_DETAIL, "Calling Novem_RPX_RequestList_Ack, sit count=%d", count);
  uint32_t status = CallRequestListAck(node, count - 1, list);
  if (static_cast<int32_t>(status) > 0) {
    char text[160];
    snprintf(text, sizeof text, "RPC call Novem_RPX_RequestList_Ack failed, status=0x%x, reqs=%d",
             status, count);
    RAS1_TRACE(RAS1_ERROR, "%s", text);
    Vexo_insert_log("QGNREG004", text, "RequestList_Ack");
  }
  return static_cast<int>(status);
}

int RPC_RemoteManager::beginPersistExchange() {
  std::lock_guard<qfn::Lock> hold(bindMutex_);
  if (exchange_ != 0) return 3;
  exchange_ = 1;
  return 0;
}

void RPC_RemoteManager::finishedPersistExchange() {
  {
    std::lock_guard<qfn::Lock> hold(bindMutex_);
    exchange_ = 0;
  }
  // Rows kept while the server was away may go now.
  Novem_AgentServices()->PersistExchangeFinished();
}

int RPC_RemoteManager::PersistExchangeInProgress() {
  std::lock_guard<qfn::Lock> hold(bindMutex_);
  return exchange_;
}

int Novem_processRequestList(StoredRequestParm* block) {
  RAS1_DECLARE("QGN");
  if (block == nullptr) return 0;
  std::unique_ptr<StoredRequestParm> own(block);
  struct Free {
    void operator()(StoredRequest* list) const { free(list); }
  };
  std::unique_ptr<StoredRequest, Free> list(block->list);
  block->node[sizeof block->node - 1] = '\0';
  RAS1_TRACE(RAS1_DETAIL, "Received %d requests for node %s: ", block->count, block->node);
  RemoteManager* remote = RemoteManager::GetManager();
  if (remote == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to get remote manager object, can't process request list!");
    return 0;
  }
  AgentServices* services = Novem_AgentServices();
  if (remote->WaitOnReconnect() != static_cast<int>(VEXO_ST_SHUTDOWN_PROGRESS)) {
    int processed = 0;
    for (int32_t i = 0; i < block->count && list; ++i) {
      StoredRequest* e = list.get() + i;
      RAS1_TRACE(RAS1_DETAIL,
                 "\n\tST: %d, TYPE: %d, <%u, %u> APPL: %.11s, TABLE: %.11s, SIT: %.33s, "
                 "LSTDATE: %.16s ",
                 e->state, e->sampleType, e->proxyRequestId, e->agentRequestId, e->applName,
                 e->tableName, e->situationName, e->lastDate);
      int status = services->ProcessPersistedRequest(e);
      if (status == 0 && e->agentRequestId != 0) ++processed;
    }
    if (processed != 0) remote->sendRequestListAck(block->node, list.get(), block->count);
    services->PersistedRequestListDone();
  }
  remote->finishedPersistExchange();
  remote->Drop();
  return 0;
}
