// The agent's side of the persisted request-list exchange: the list of persisted
// situations sent after a registration, the acknowledgement of the server's answer, and
// the guard that lets one exchange run at a time.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/node.h"
#include "qgn/oplog.h"
#include "qgn/persist_situation.h"
#include "qgn/rpc_remote_manager.h"
#include "qgn/status.h"
#include "qgn/table_manager.h"

namespace {

// Copies at most max characters of a text field (size bytes wide) into a terminated field.
void Cut(char* target, size_t max, const char* source, size_t size) {
  size_t n = strnlen(source, size);
  if (n > max) n = max;
  memcpy(target, source, n);
  target[n] = '\0';
}

}  // namespace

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

int RPC_RemoteManager::packageSituationRecords(void* cookie, SituationRecord* record) {
  RAS1_DECLARE("QGN");
  if (cookie == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "input parm cookie is NULL");
    return 1;
  }
  auto* manager = static_cast<RPC_RemoteManager*>(cookie);
  // Records beyond the counted entries are not packaged.
  if (manager->list_ == nullptr || manager->listIndex_ >= manager->listCount_) return 0;
  StoredRequest& e = manager->list_[manager->listIndex_++];
  e.proxyRequestId = 0;
  e.agentRequestId = 0;
  e.state = 0;
  e.sampleType = static_cast<int32_t>(record->sampleType);
  e.lastUpdate = record->snLastUpd;
  Cut(e.applName, 11, record->target.applName, sizeof record->target.applName);
  Cut(e.tableName, 11, record->target.tableName, sizeof record->target.tableName);
  Cut(e.situationName, 33, record->situationName, sizeof record->situationName);
  Cut(e.lastDate, 16, record->lstDate, sizeof record->lstDate);
  Cut(e.ruleRoot, 33, record->ruleRoot, sizeof record->ruleRoot);
  Cut(e.ruleName, 33, record->ruleName, sizeof record->ruleName);
  return 0;
}

int RPC_RemoteManager::sendRequestList() {
  RAS1_DECLARE("QGN");
  const char* node = Novem_GetOriginnode();
  PersistSituation* persisted = PersistSituation::getManager();
  if (Novem_QueryShutdown() != 0) {
    RAS1_TRACE(RAS1_DETAIL, "Shutdown in progress, ignoring request for node %s", node);
    return static_cast<int>(VEXO_ST_SHUTDOWN_PROGRESS);
  }
  if (ActiveProxyConnection() == 0) {
    RAS1_TRACE(RAS1_DETAIL, "No valid proxy connection, ignoring request for node %s", node);
    return static_cast<int>(VEXO_ST_NOT_CONNECTED);
  }
  int32_t count = persisted != nullptr ? persisted->NumSituations() : 0;
  RAS1_TRACE(RAS1_DETAIL, "Found %d persist situations, node %s", count, node);
  size_t bytes = static_cast<size_t>(count > 0 ? count : 0) * sizeof(StoredRequest);
  std::unique_ptr<StoredRequest[]> list(new (std::nothrow) StoredRequest[count > 0 ? count : 0]);
  if (!list) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate %u bytes for active request list, node %s",
               static_cast<unsigned>(bytes), node);
    return static_cast<int>(VEXO_ST_NO_MANAGER);
  }
  if (bytes != 0) memset(list.get(), 0, bytes);
  // The list fields are the callback's; one list is built at a time.
  static std::mutex building;
  std::lock_guard<std::mutex> hold(building);
  listCount_ = count;
  listIndex_ = 0;
  list_ = list.get();
  if (persisted != nullptr) persisted->forEachRecord(this, packageSituationRecords);
  list_ = nullptr;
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
  std::lock_guard<std::mutex> hold(bindMutex_);
  if (exchange_ != 0) return 3;
  exchange_ = 1;
  return 0;
}

void RPC_RemoteManager::finishedPersistExchange() {
  std::lock_guard<std::mutex> hold(bindMutex_);
  exchange_ = 0;
  // An autonomous-mode manager would be told here that its event scan may proceed; this
  // agent runs without one.
}

int RPC_RemoteManager::PersistExchangeInProgress() {
  std::lock_guard<std::mutex> hold(bindMutex_);
  return exchange_;
}
