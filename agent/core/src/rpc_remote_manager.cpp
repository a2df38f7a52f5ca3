// The RPC connection to the monitoring server: bindings for single calls, the sends of
// samples and stop notices, the judging of call failures and the connect thread.
#include "qgn/rpc_remote_manager.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/agent_main.h"
#include "qgn/framework.h"
#include "qgn/node.h"
#include "qgn/oplog.h"
#include "qgn/rpc_connect_manager.h"
#include "qgn/status.h"
#include "qgn/table_manager.h"

namespace {

// The connect event: the connect loop's pause and the waiters for a connect's end.
struct ConnectEvent {
  std::mutex mutex;
  std::condition_variable condition;
  bool signalled = false;
};
ConnectEvent& Event() {
  static ConnectEvent* event = new ConnectEvent();
  return *event;
}

void SignalEvent() {
  ConnectEvent& event = Event();
  {
    std::lock_guard<std::mutex> hold(event.mutex);
    event.signalled = true;
  }
  event.condition.notify_all();
}

}  // namespace

// Waits on the connect event until it is signalled or seconds have passed.
void Novem_WaitConnectEvent(int seconds) {
  ConnectEvent& event = Event();
  std::unique_lock<std::mutex> hold(event.mutex);
  event.condition.wait_for(hold, std::chrono::seconds(seconds),
                           [&] { return event.signalled || Novem_QueryShutdown() != 0; });
  event.signalled = false;
}

uint32_t Novem_RowsPerSampleCall(uint32_t rowSize) {
  if (rowSize == 0) return 0;
  return NOVEM_SAMPLE_MAX_DATA / rowSize - 1;
}

RPC_RemoteManager::RPC_RemoteManager() { RegisterAgentInterface(); }

RPC_RemoteManager::~RPC_RemoteManager() {
  {
    std::lock_guard<std::mutex> hold(connectThreadMutex_);
    EndConnectThread();
  }
  if (binding_ != nullptr) ReleaseHandle(binding_);
}

RPC_RemoteManager* CreateRPC_RemoteManager(const char* destination) {
  if (destination != nullptr) return new (std::nothrow) RPC_ConnectManager(destination);
  return new (std::nothrow) RPC_RemoteManager();
}

void RPC_RemoteManager::SetServer(const uint8_t* address, uint32_t length, const char* name) {
  std::lock_guard<qfn::Lock> hold(bindMutex_);
  memset(&server_, 0, sizeof server_);
  registeredSocket_.reset();
  if (length > sizeof server_.address) length = sizeof server_.address;
  memcpy(server_.address, address, length);
  server_.addressLength = length;
  snprintf(server_.annotation, sizeof server_.annotation, "%s", name != nullptr ? name : "");
}

handle_t RPC_RemoteManager::GetHandleToProxy(uint32_t* status) {
  std::lock_guard<qfn::Lock> hold(bindMutex_);
  if (bindTime_ <= 0 || binding_ == nullptr) {
    *status = VEXO_ST_NOT_CONNECTED;
    return nullptr;
  }
  status__t st = 0;
  handle_t handle = rpc__dup_handle(binding_, &st);
  *status = st;
  return st == 0 ? handle : nullptr;
}

void RPC_RemoteManager::ReleaseHandle(handle_t handle) {
  status__t st = 0;
  if (handle != nullptr) rpc__free_handle(handle, &st);
}

uint32_t RPC_RemoteManager::evaluateStatus(const char* operation, const ContextInfo* context,
                                           uint32_t status) {
  RAS1_DECLARE("QGN");
  char text[160];
  if (context != nullptr)
    snprintf(text, sizeof text, "RPC call %s for <%u,%u> failed, status = %x", operation,
             context->proxyRequestId, context->agentRequestId, status);
  else
    snprintf(text, sizeof text, "RPC call %s failed, status = %x", operation, status);
  if (status == 0 || (status >> 24) == 0x21) {
    RAS1_TRACE(RAS1_DETAIL, "%s", text);
    return status;
  }
  RAS1_TRACE(RAS1_ERROR,
             "Detected communications error status 0x%x. Deactivating proxy connection.", status);
  RAS1_TRACE(RAS1_ERROR, "%s", text);
  Vexo_insert_log("QGNMGR000", text, operation);
  ActiveProxyConnection(0);
  return VEXO_ST_NOT_CONNECTED;
}

int RPC_RemoteManager::Stopped(ContextInfo* context, unsigned long stopStatus) {
  if (ActiveProxyConnection() == 0) return static_cast<int>(VEXO_ST_NOT_CONNECTED);
  uint32_t status = 0;
  handle_t handle = GetHandleToProxy(&status);
  if (handle != nullptr) {
    uint32_t fault = PFM1_Run(
        [&] { Novem_RPX_Stopped(handle, context, static_cast<uint32_t>(stopStatus), &status); });
    if (fault != 0) status = fault;
    ReleaseHandle(handle);
  }
  if (static_cast<int32_t>(status) > 0) status = evaluateStatus("Stop", context, status);
  return static_cast<int>(status);
}

uint32_t RPC_RemoteManager::SendSample(DataSample* sample, ContextInfo* context) {
  uint32_t status = 0;
  handle_t handle = GetHandleToProxy(&status);
  if (handle == nullptr) return status;
  uint32_t fault = PFM1_Run([&] { Novem_RPX_Sample(handle, context, sample, &status); });
  if (fault != 0) status = fault;
  ReleaseHandle(handle);
  return status;
}

int RPC_RemoteManager::Sample(DataSample* sample, ContextInfo* context) {
  RAS1_DECLARE("QGN");
  if (ActiveProxyConnection() == 0) return static_cast<int>(VEXO_ST_NOT_CONNECTED);
  if (Novem_DumpData()) {
    RAS1_TRACE(RAS1_ERROR, "---------- Novem_RPX_Sample call ----------");
    RAS1_TRACE(RAS1_ERROR, "Context Proxy %u Agent %u", context->proxyRequestId,
               context->agentRequestId);
    RAS1_TRACE(RAS1_ERROR, "Proxy Request %d Row Size %d Number of Rows %d",
               static_cast<int>(sample->proxyRequestId), static_cast<int>(sample->rowSize),
               static_cast<int>(sample->rowCount));
  }
  uint32_t perCall = Novem_RowsPerSampleCall(sample->rowSize);
  uint32_t status = 0;
  if (perCall == 0 || sample->rowCount <= perCall) {
    status = SendSample(sample, context);
  } else {
    // A sample larger than one call carries goes in further calls of whole rows.
    DataSample part = *sample;
    uint32_t sent = 0;
    while (sent < sample->rowCount && status == 0) {
      part.rowCount = sample->rowCount - sent < perCall ? sample->rowCount - sent : perCall;
      part.rows = sample->rows + static_cast<size_t>(sent) * sample->rowSize;
      status = SendSample(&part, context);
      if (status == 0) sent += part.rowCount;
    }
    RAS1_TRACE(RAS1_DETAIL, "Sample of %u rows sent in parts of %u, %u sent", sample->rowCount,
               perCall, sent);
  }
  if (static_cast<int32_t>(status) > 0) status = evaluateStatus("Sample", context, status);
  return static_cast<int>(status);
}

int RPC_RemoteManager::RegisterSubnodes(short length, const char* list, const char* affinity,
                                        const char* product, const char* version,
                                        const char* kind) {
  RAS1_DECLARE("QGN");
  if (Novem_QueryShutdown() != 0) {
    RAS1_TRACE(RAS1_DETAIL, "Shutdown in progress, ignoring request.");
    return static_cast<int>(VEXO_ST_SHUTDOWN_PROGRESS);
  }
  if (ActiveProxyConnection() == 0) {
    RAS1_TRACE(RAS1_DETAIL, "No active proxy connection.");
    return static_cast<int>(VEXO_ST_NOT_CONNECTED);
  }
  if (affinity != nullptr && (affinity[0] == '%' || affinity[0] == '&') && version_ < 620) {
    char text[200];
    snprintf(text, sizeof text, "Current HALVEX %s V:%d ineligible, no dynamic affinity support!",
             server_.annotation, static_cast<int>(version_));
    RAS1_TRACE(RAS1_ERROR, "%s", text);
    Vexo_insert_log("QGNREG006", text, "Novem Manager");
    snprintf(text, sizeof text, "Subnode register failed, affinity \"%s\", product:%s, version:%s",
             affinity, product, version);
    RAS1_TRACE(RAS1_ERROR, "%s", text);
    Vexo_insert_log("QGNREG007", text, "Novem Manager");
    return static_cast<int>(VEXO_ST_NO_DYNAMIC_AFFINITY);
  }
  uint32_t status = 0;
  handle_t handle = GetHandleToProxy(&status);
  if (handle != nullptr) {
    RAS1_TRACE(RAS1_DETAIL,
               "Calling subnode request for: affinity: %s, prod: %s, ver: %s, oper: %s, "
               "subnode list: \"%s\"",
               affinity, product, version, kind, list);
    uint32_t fault = PFM1_Run([&] {
      status = Novem_RPX_RegisterSubnodes(handle, Novem_GetOriginnode(), length, list, affinity,
                                          product, version, kind);
    });
    if (fault != 0) status = fault;
    ReleaseHandle(handle);
  }
  if (static_cast<int32_t>(status) > 0) status = evaluateStatus("SubnodeRequest", nullptr, status);
  return static_cast<int>(status);
}

const char* RPC_RemoteManager::CurrentServer() {
  if (ActiveProxyConnection() == 0) return nullptr;
  return server_.annotation;
}

int RPC_RemoteManager::Internationalized() {
  return ActiveProxyConnection() != 0 ? internationalized_ : 0;
}

int RPC_RemoteManager::CurrentHost(char* buffer, int length) {
  RAS1_DECLARE("QGN");
  if (length < 1) {
    RAS1_TRACE(RAS1_ERROR, "Input buffer_len is invalid!");
    return 1;
  }
  if (buffer == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input buffer is NULL!");
    return 1;
  }
  memset(buffer, 0, static_cast<size_t>(length));
  std::lock_guard<qfn::Lock> hold(bindMutex_);
  if (currentHost_[0] == '\0') {
    RAS1_TRACE(RAS1_DETAIL, "No MALVO Connection");
    return 2;
  }
  snprintf(buffer, static_cast<size_t>(length), "%s", currentHost_);
  RAS1_TRACE(RAS1_DETAIL, "Returning malvo host \"%s\", status=%d", buffer, 0);
  return 0;
}

// ---- the connect thread ----

void RPC_RemoteManager::EndConnectThread() {
  if (!connectThread_.joinable()) return;
  // The connect thread itself may get here (a send that fails, the last hold dropped);
  // it cannot wait for its own end.
  if (connectThread_.get_id() == std::this_thread::get_id())
    connectThread_.detach();
  else
    connectThread_.join();
}

void RPC_RemoteManager::EndConnectThreadAtShutdown() {
  // How long the shutdown waits for a connect attempt under way to end.
  constexpr auto kConnectEndWait = std::chrono::seconds(5);
  std::lock_guard<std::mutex> hold(connectThreadMutex_);
  if (!connectThread_.joinable() || connectThread_.get_id() == std::this_thread::get_id()) return;
  {
    std::unique_lock<std::mutex> pending(pendingMutex_);
    if (!connectDone_.wait_for(pending, kConnectEndWait, [this] { return pending_ == 0; })) return;
  }
  // No connect pending: the thread has cleared pending_ and is at its end.
  EndConnectThread();
}

void RPC_RemoteManager::sendFailed() { StartConnectToProxy(VEXO_ST_CONNECTION_LOST); }

int RPC_RemoteManager::StartConnectToProxy(unsigned long reason) {
  RAS1_DECLARE("QGN");
  {
    std::lock_guard<std::mutex> hold(pendingMutex_);
    if (pending_ != 0) return 3;
    pending_ = reason;
  }
  RAS1_TRACE(RAS1_DETAIL, "Connecting on separate thread");
  std::lock_guard<std::mutex> hold(connectThreadMutex_);
  // The previous connect thread has cleared pending_ and is at its end.
  EndConnectThread();
  connectThread_ = std::thread([this, reason] {
    RemoteManager::SendSubnodeStatus(1);
    for (;;) {
      int status = 0;
      if (reason == VEXO_ST_CONNECTION_LOST) {
        // Requests that may go on alone do so while the connection is rebuilt.
        Shutdown(VEXO_ST_CONNECTION_LOST);
        status = ConnectToProxy();
        if (status == 0) Shutdown(VEXO_ST_RECONNECTED);
      } else {
        status = ConnectToProxy();
      }
      if (status == 0 || Novem_QueryShutdown() != 0) break;
      // Nothing catches a fault on this thread: the search goes on instead.
      RAS1_TRACE(RAS1_ERROR, "Connect attempts used up, status %x; starting over", status);
      Vexo_insert_log("QGNREG001", "MALVO lookup failed.", "Novem Manager");
    }
    {
      std::lock_guard<std::mutex> hold(pendingMutex_);
      pending_ = 0;
    }
    RAS1_TRACE(RAS1_DETAIL, "Signalling reconnect thread completion.");
    connectDone_.notify_all();
    SignalEvent();
  });
  return 0;
}

void RPC_RemoteManager::exitConnectThread() {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Signalling HALVEX connection thread to exit.");
  SignalEvent();
}

int RPC_RemoteManager::WaitOnReconnect() {
  std::unique_lock<std::mutex> hold(pendingMutex_);
  while (pending_ != 0) {
    if (Novem_QueryShutdown() != 0) return static_cast<int>(VEXO_ST_SHUTDOWN_PROGRESS);
    connectDone_.wait_for(hold, std::chrono::seconds(1));
  }
  return 0;
}

// ---- exported queries ----

namespace {
RPC_RemoteManager* Rpc() { return dynamic_cast<RPC_RemoteManager*>(RemoteManager::GetManager()); }
}  // namespace

const char* Novem_GetCurrentMalvo() {
  RPC_RemoteManager* manager = Rpc();
  return manager != nullptr ? manager->CurrentServer() : nullptr;
}
uint32_t Novem_GetCurrentMalvoversion() {
  RPC_RemoteManager* manager = Rpc();
  return manager != nullptr ? manager->ServerVersion() : 0;
}
uint32_t Novem_GetCurrentMalvobuildNum() {
  RPC_RemoteManager* manager = Rpc();
  return manager != nullptr ? manager->ServerBuild() : 0;
}
int Novem_IsInternationalizedMalvo() {
  RPC_RemoteManager* manager = Rpc();
  return manager != nullptr ? manager->Internationalized() : 0;
}
int Novem_GetCurrentMalvoHost(char* buffer, int length) {
  RPC_RemoteManager* manager = Rpc();
  if (manager == nullptr) {
    RAS1_DECLARE("QGN");
    RAS1_TRACE(RAS1_ERROR, "RPC_RemoteManager object unavailable!");
    return 1;
  }
  return manager->CurrentHost(buffer, length);
}

void RPC_RemoteManager::SetCurrentHost(const char* host) {
  std::lock_guard<qfn::Lock> hold(bindMutex_);
  snprintf(currentHost_, sizeof currentHost_, "%s", host != nullptr ? host : "");
}

std::string RPC_RemoteManager::SwitchToServer() {
  std::lock_guard<qfn::Lock> hold(bindMutex_);
  return switchTo_;
}

bool RPC_RemoteManager::SetSwitchToServer(const char* name) {
  std::lock_guard<qfn::Lock> hold(bindMutex_);
  bool wasSet = switchTo_[0] != '\0';
  snprintf(switchTo_, sizeof switchTo_, "%s", name != nullptr ? name : "");
  return wasSet;
}

// ---- the heartbeat check ----

namespace {
JQRA_Timerspec_ g_heartbeatCheck{};
}

void RPC_RemoteManager::CheckHeartbeatRequest() {
  RAS1_DECLARE("QGN");
  if (IsStandAloneMode()) {
    RAS1_TRACE(RAS1_DETAIL, "Manager in standalone mode, no heartbeat check needed.");
    return;
  }
  g_heartbeatCheck.interval = {300, 0};
  g_heartbeatCheck.name = "Heartbeat Timeout";
  g_heartbeatCheck.callback = TimeoutHeartbeat;
  g_heartbeatCheck.error = TimeoutErrorHeartbeat;
  g_heartbeatCheck.argument = this;
  JQRA_Delay first{300, 0};
  JQRA_add_timer(&g_heartbeatCheck, &first);  // refused while a check is pending
}

void RPC_RemoteManager::TimeoutHeartbeat(JQRA_Timerspec_* spec) {
  RAS1_DECLARE("QGN");
  JQRA_cancel_timer(spec);  // one check per arming
  auto* manager = spec != nullptr ? static_cast<RemoteManager*>(spec->argument) : nullptr;
  if (manager == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "TimeoutHeartbeat failed - noobject");
    return;
  }
  TableManager* table = manager->FindTableManager("*", "RNODESTS");
  if (table == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "TimeoutHeartbeat failed - notable");
    return;
  }
  if (table->RequestsOnTable() == 0) {
    const char* text = "No HEARTBEAT request found. Initiating reconnect.";
    RAS1_TRACE(RAS1_ERROR, "%s", text);
    Vexo_insert_log("QGNMGR001", text, "TimeoutHeartbeat");
    manager->sendFailed();
  }
}

void RPC_RemoteManager::TimeoutErrorHeartbeat(JQRA_Timerspec_*) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ERROR, "TimeoutErrorHeartbeat - TimeoutHeartbeat caught a signal");
}
