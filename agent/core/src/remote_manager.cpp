// The process's remote manager: table registry, start and stop routing, command callbacks.
#include "qgn/remote_manager.h"

#include <atomic>
#include <cstring>

#include "qfn/fixed_field.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/client_keys.h"
#include "qgn/dynamic_library.h"
#include "qgn/predicate.h"
#include "qgn/status.h"
#include "qgn/table_manager.h"
#include "sample_senders.h"

namespace {

Vexo_Lock* InstallLock() {
  static Vexo_Lock* lock = new Vexo_Lock();
  return lock;
}
RemoteManager* g_local = nullptr;
RemoteManager* g_installed = nullptr;
// 1 until the subnode status went out after a connection's first heartbeat.
std::atomic<unsigned long> g_sendSubnodeStatus{1};

struct CallbackTable {
  Vexo_Lock lock;
  std::map<std::string, Novem_CommandCallback> entries;
};
CallbackTable* Callbacks() {
  static CallbackTable* table = new CallbackTable();
  return table;
}

int MoveTable(void* target, TableManager* manager) {
  static_cast<RemoteManager*>(target)->AddTableManager(manager);
  return 0;
}

}  // namespace

RemoteManager::RemoteManager() = default;
RemoteManager::~RemoteManager() = default;

bool RemoteManager::SendLater(std::function<void()> send) {
  SampleSenders* senders;
  {
    std::lock_guard<std::mutex> guard(sendersMutex_);
    if (senders_ == nullptr) senders_ = std::make_unique<SampleSenders>();
    senders = senders_.get();
  }
  return senders->Submit(std::move(send));
}

int RemoteManager::Stopped(ContextInfo*, unsigned long) { return 0; }

int RemoteManager::Sample(DataSample*, ContextInfo*) {
  return static_cast<int>(VEXO_ST_NOT_CONNECTED);
}

RemoteManager* RemoteManager::GetManager() {
  Vexo_LockMutex guard(InstallLock());
  if (g_installed != nullptr) return g_installed;
  if (g_local == nullptr) g_local = new RemoteManager();
  return g_local;
}

void RemoteManager::Install(RemoteManager* manager) {
  RemoteManager* previous = GetManager();
  {
    Vexo_LockMutex guard(InstallLock());
    g_installed = manager;
  }
  RemoteManager* next = GetManager();
  if (next == previous) return;
  // The tables move to the new manager.
  std::map<std::string, TableManager*> tables;
  previous->registry_.GetWriterLock();
  tables.swap(previous->tables_);
  previous->registry_.ReleaseWriterLock();
  for (auto& entry : tables) {
    entry.second->Owner(nullptr);
    MoveTable(next, entry.second);
  }
}

int RemoteManager::RegisterClassA(TableManager* manager) {
  return GetManager()->AddTableManager(manager);
}

int RemoteManager::AddTableManager(TableManager* manager) {
  if (manager == nullptr) return static_cast<int>(VEXO_ST_DUPLICATE_TABLE);
  registry_.GetWriterLock();
  int status = 0;
  if (tables_.count(manager->TableName()) != 0) {
    status = static_cast<int>(VEXO_ST_DUPLICATE_TABLE);
  } else {
    manager->Owner(this);
    tables_[manager->TableName()] = manager;
  }
  registry_.ReleaseWriterLock();
  return status;
}

int RemoteManager::RemoveTableManager(TableManager* manager) {
  if (manager == nullptr) return static_cast<int>(VEXO_ST_DUPLICATE_TABLE);
  registry_.GetWriterLock();
  auto found = tables_.find(manager->TableName());
  if (found != tables_.end() && found->second == manager) tables_.erase(found);
  registry_.ReleaseWriterLock();
  return 0;
}

TableManager* RemoteManager::FindTableManager(const char*, const char* table) {
  registry_.GetReaderLock();
  auto found = tables_.find(table != nullptr ? table : "");
  TableManager* manager = found != tables_.end() ? found->second : nullptr;
  registry_.ReleaseReaderLock();
  return manager;
}

int RemoteManager::ForEachTableManager(void* argument, int (*function)(void*, TableManager*)) {
  registry_.GetReaderLock();
  int status = 0;
  for (auto& entry : tables_) {
    status = function(argument, entry.second);
    if (status != 0) break;
  }
  registry_.ReleaseReaderLock();
  return status;
}

int RemoteManager::Shutdown(unsigned long reason) {
  ForEachTableManager(&reason, [](void* argument, TableManager* manager) {
    manager->Shutdown(*static_cast<unsigned long*>(argument));
    return 0;
  });
  return 0;
}

bool RemoteManager::AllowRequestToStart(TargetTable*, const StartDetail& start,
                                        ContextInfo* context) {
  RAS1_DECLARE("QGN");
  if (Novem_QueryShutdown() != 0) {
    RAS1_TRACE(RAS1_DETAIL, "Shutdown in progress, ignoring new request.");
    return false;
  }
  if (ActiveProxyConnection() != 0 || context->proxyRequestId == 0) return true;
  // Without the server, only requests whose results leave the agent another way may run.
  const char* text = start.instructions.get();
  if (text == nullptr) return false;
  return strstr(text, "SENDTO(") != nullptr || strstr(text, "HIST(") != nullptr ||
         strstr(text, "AUTO(") != nullptr;
}

int RemoteManager::Start(TargetTable* target, StartDetail start, ContextInfo* context) {
  RAS1_DECLARE("QGN");
  char application[13] = {};
  char table[13] = {};
  memcpy(application, target->applName, sizeof(target->applName));
  memcpy(table, target->tableName, sizeof(target->tableName));
  char situation[sizeof(start.detail.situationName)];
  qfn::CopyToField(situation, qfn::FieldText(start.detail.situationName));
  RAS1_TRACE(RAS1_STATE, "Start received %s <%u,%u> on %s.%s", situation, context->proxyRequestId,
             context->agentRequestId, application, table);
  if (start.instructions != nullptr)
    RAS1_TRACE(RAS1_DETAIL, "Value of instruction <%s>",
               Novem_MaskClientKeys(start.instructions.get()).c_str());
  // A start that no request takes over frees what it carries when it goes out of scope.
  int status = 0;
  if (!AllowRequestToStart(target, start, context)) {
    status = static_cast<int>(VEXO_ST_NOT_CONNECTED);
  } else if (TableManager* manager = FindTableManager("*", table)) {
    status = manager->AddRequest(std::move(start), context);
  } else {
    status = static_cast<int>(VEXO_ST_NO_TABLE);
  }
  RAS1_TRACE(RAS1_STATE, "Start complete %s <%u,%u> on %s.%s, status = %x", situation,
             context->proxyRequestId, context->agentRequestId, application, table,
             static_cast<uint32_t>(status));
  return status;
}

int RemoteManager::Stop(ContextInfo* context) {
  RAS1_DECLARE("QGN");
  vexo* request = vexo::UseHandle(context->agentRequestId);
  if (request == nullptr) return static_cast<int>(VEXO_ST_NO_REQUEST);
  int status = request->Stop();
  RAS1_TRACE(RAS1_STATE, "Stop received for %s <%u,%u> on %s.%s, status = %x",
             request->SituationName(), context->proxyRequestId, context->agentRequestId,
             request->ApplicationName(), request->TableName(), static_cast<uint32_t>(status));
  request->Drop();
  return status;
}

int RemoteManager::ActiveProxyConnection() {
  Vexo_LockMutex guard(&connectLock_);
  return active_;
}

void RemoteManager::ActiveProxyConnection(int active) {
  Vexo_LockMutex guard(&connectLock_);
  active_ = active;
}

unsigned long RemoteManager::SendSubnodeStatus() { return g_sendSubnodeStatus; }
void RemoteManager::SendSubnodeStatus(unsigned long value) { g_sendSubnodeStatus = value; }

const char* RemoteManager::GetGlobalNodelist() {
  const char* list = Novem_AgentServices()->GetGlobalNodelist();
  return list != nullptr ? list : "";
}

Novem_Predicate* RemoteManager::GetUserThresholds(vexo* request, Novem_Predicate* predicate) {
  // The threshold-override plug-in, when start-up bound it, decides.
  if (Novem_ThresholdHook hook = Novem_GetThresholdHook()) return hook(request, predicate);
  return Novem_AgentServices()->GetPredicate(request, predicate);
}

Novem_CommandCallback RemoteManager::FindCommandCallback(const char* command) {
  CallbackTable* table = Callbacks();
  Vexo_LockMutex guard(&table->lock);
  if (table->entries.empty()) return nullptr;
  const char* colon = command != nullptr ? strchr(command, ':') : nullptr;
  if (colon != nullptr) {
    auto found = table->entries.find(std::string(command, static_cast<size_t>(colon - command)));
    if (found != table->entries.end()) return found->second;
  }
  auto any = table->entries.find("*");
  return any != table->entries.end() ? any->second : nullptr;
}

void RemoteManager::DestroySendtoManager() {
  if (this != GetManager()) delete this;
}

namespace {
std::atomic<RemoteManager::SendtoFactory> g_sendtoFactory{nullptr};
}

RemoteManager* RemoteManager::CreateSendtoManager(const char* destination) {
  SendtoFactory factory = g_sendtoFactory.load();
  return factory != nullptr ? factory(destination) : nullptr;
}

void RemoteManager::SetSendtoFactory(SendtoFactory factory) { g_sendtoFactory = factory; }

int Novem_RegisterCommandCallback(const char* prefix, Novem_CommandCallback callback) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Registering prefix <%s>", prefix);
  CallbackTable* table = Callbacks();
  Vexo_LockMutex guard(&table->lock);
  return table->entries.emplace(prefix, callback).second ? 0 : 3;
}
