// The default services: an agent without history client, autonomous mode, start-up
// configuration or security. History file locks are kept per name within the process.
// A service layer hands on what it does not answer itself.
#include "qgn/agent_services.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace {

struct HistoryLocks {
  std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, bool> held;
};
HistoryLocks& Locks() {
  static HistoryLocks* locks = new HistoryLocks();
  return *locks;
}

AgentServices* Defaults() {
  static AgentServices* services = new AgentServices();
  return services;
}
AgentServices* g_services = nullptr;

}  // namespace

int AgentServices::SyncHistoryData(uint32_t, const char*, const char*, const char*, const char*) {
  return 0;
}
int AgentServices::TrimHistoryData(uint32_t, const char*, const char*, const char*, const char*) {
  return 0;
}
int AgentServices::ValidateHistoryFile(uint32_t, const char*, int, const char*) { return 0; }

int AgentServices::LockHistoryFile(int, const char* name, uint32_t*) {
  HistoryLocks& locks = Locks();
  std::unique_lock<std::mutex> guard(locks.mutex);
  locks.released.wait(guard, [&] { return !locks.held[name]; });
  locks.held[name] = true;
  return 0;
}

int AgentServices::UnlockHistoryFile(int, const char* name, uint32_t*) {
  HistoryLocks& locks = Locks();
  {
    std::lock_guard<std::mutex> guard(locks.mutex);
    locks.held.erase(name);
  }
  locks.released.notify_all();
  return 0;
}

bool AgentServices::WalkConfiguration(int (*)(void*, const ConfigRecord*), void*) { return false; }

AgentServices* Novem_AgentServices() { return g_services != nullptr ? g_services : Defaults(); }
void Novem_SetAgentServices(AgentServices* services) { g_services = services; }

// ---- AgentServiceLayer: everything goes to the services below ----

int AgentServiceLayer::SyncHistoryData(uint32_t options, const char* file, const char* application,
                                       const char* table, const char* origin) {
  return below_->SyncHistoryData(options, file, application, table, origin);
}
int AgentServiceLayer::TrimHistoryData(uint32_t options, const char* file, const char* application,
                                       const char* table, const char* retention) {
  return below_->TrimHistoryData(options, file, application, table, retention);
}
int AgentServiceLayer::ValidateHistoryFile(uint32_t flags, const char* path, int recordLength,
                                           const char* table) {
  return below_->ValidateHistoryFile(flags, path, recordLength, table);
}
int AgentServiceLayer::LockHistoryFile(int operation, const char* name, uint32_t* reserved) {
  return below_->LockHistoryFile(operation, name, reserved);
}
int AgentServiceLayer::UnlockHistoryFile(int operation, const char* name, uint32_t* reserved) {
  return below_->UnlockHistoryFile(operation, name, reserved);
}
int AgentServiceLayer::AutonomousModeRequired() { return below_->AutonomousModeRequired(); }
bool AgentServiceLayer::AutonomousManager() { return below_->AutonomousManager(); }
bool AgentServiceLayer::NoSituationSaved() { return below_->NoSituationSaved(); }
char* AgentServiceLayer::GroupSituationRows(vexo* request, uint32_t room, uint32_t* savedRows,
                                            uint32_t* offset, uint32_t* size) {
  return below_->GroupSituationRows(request, room, savedRows, offset, size);
}
void AgentServiceLayer::ResetGroupSituationRows(vexo* request) {
  below_->ResetGroupSituationRows(request);
}
void AgentServiceLayer::AddSituationRowData(vexo* request, uint32_t rowSize, uint32_t rows,
                                            const char* data) {
  below_->AddSituationRowData(request, rowSize, rows, data);
}
void AgentServiceLayer::RemoveSavedRows(vexo* request) { below_->RemoveSavedRows(request); }
void AgentServiceLayer::RemoveSavedEntry(vexo* request) { below_->RemoveSavedEntry(request); }
bool AgentServiceLayer::WalkConfiguration(int (*visit)(void*, const ConfigRecord*),
                                          void* argument) {
  return below_->WalkConfiguration(visit, argument);
}
int AgentServiceLayer::CheckRequestSecurity(vexo* request) {
  return below_->CheckRequestSecurity(request);
}
int AgentServiceLayer::AuthorizeCommand(const char* command, const char* user, const char* other,
                                        int* result, char* message, int size) {
  return below_->AuthorizeCommand(command, user, other, result, message, size);
}
DispatchHandler* AgentServiceLayer::CreateHistoricalExporter(const char* name, vexo* request,
                                                             const char* warehouse) {
  return below_->CreateHistoricalExporter(name, request, warehouse);
}
DispatchHandler* AgentServiceLayer::CreateAutoGroupDispatch(const char* subnodes, const char* atom,
                                                            const char* text, vexo* request) {
  return below_->CreateAutoGroupDispatch(subnodes, atom, text, request);
}
DispatchHandler* AgentServiceLayer::CreateJoinedMember(const char* joined, vexo* request) {
  return below_->CreateJoinedMember(joined, request);
}
Novem_Predicate* AgentServiceLayer::GetPredicate(vexo* request, Novem_Predicate* predicate) {
  return below_->GetPredicate(request, predicate);
}
const char* AgentServiceLayer::GetGlobalNodelist() { return below_->GetGlobalNodelist(); }
bool AgentServiceLayer::SubnodeKnown(const char* name) { return below_->SubnodeKnown(name); }
void AgentServiceLayer::CreateOnlineSubnodes() { below_->CreateOnlineSubnodes(); }
void AgentServiceLayer::UpdateOnlineSubnodes(const SubnodeRequest& batch) {
  below_->UpdateOnlineSubnodes(batch);
}
void AgentServiceLayer::ResendOnlineSubnodes(RemoteManager* manager) {
  below_->ResendOnlineSubnodes(manager);
}
int AgentServiceLayer::StartPersistedSituations() { return below_->StartPersistedSituations(); }
bool AgentServiceLayer::PersistingSituations() { return below_->PersistingSituations(); }
void AgentServiceLayer::StorePersistedSituation(RequestDetail* detail, TargetTable* target,
                                                Novem_Predicate* predicate, ContextInfo* context) {
  below_->StorePersistedSituation(detail, target, predicate, context);
}
void AgentServiceLayer::MarkPersistedSituationInactive(const ContextInfo* context) {
  below_->MarkPersistedSituationInactive(context);
}
int16_t AgentServiceLayer::PersistedSituationsForRegistration() {
  return below_->PersistedSituationsForRegistration();
}
void AgentServiceLayer::PersistedSituationsUnsupported() {
  below_->PersistedSituationsUnsupported();
}
bool AgentServiceLayer::PersistedRequestListWanted() {
  return below_->PersistedRequestListWanted();
}
int32_t AgentServiceLayer::PersistedSituationCount() { return below_->PersistedSituationCount(); }
void AgentServiceLayer::ListPersistedSituations(StoredRequest* list, int32_t count) {
  below_->ListPersistedSituations(list, count);
}
void AgentServiceLayer::PersistedRequestListSent(int status) {
  below_->PersistedRequestListSent(status);
}
int AgentServiceLayer::ProcessPersistedRequest(StoredRequest* entry) {
  return below_->ProcessPersistedRequest(entry);
}
void AgentServiceLayer::PersistedRequestListDone() { below_->PersistedRequestListDone(); }
int AgentServiceLayer::ReadProductVersion(const char* product, char* version, size_t size,
                                          VersionLevels* levels) {
  return below_->ReadProductVersion(product, version, size, levels);
}
