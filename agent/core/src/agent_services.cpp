// The default services: the history client's exports for history files, and an agent
// without autonomous mode, start-up configuration or security.
// A service layer hands on what it does not answer itself.
#include "qgn/agent_services.h"

#include "qyslink/qyslink.h"

namespace {

AgentServices* Defaults() {
  static AgentServices* services = new AgentServices();
  return services;
}
AgentServices* g_services = nullptr;

}  // namespace

// The seam gives no current column layout, so the history client only learns that
// history collection starts; it reconciles nothing it cannot compare.
int AgentServices::SyncHistoryData(uint32_t options, const char* file, const char* application,
                                   const char* table, const char* origin) {
  QYS_SyncColumns columns{-1, nullptr, nullptr, nullptr, nullptr};
  return static_cast<int>(QYS_SyncHistoryData(options, file, nullptr, nullptr, application, table,
                                              nullptr, nullptr, origin, nullptr, nullptr, nullptr,
                                              nullptr, &columns));
}
int AgentServices::TrimHistoryData(uint32_t options, const char* file, const char* application,
                                   const char* table, const char* retention) {
  return static_cast<int>(QYS_TrimHistoryData(options, file, application, table, retention));
}
int AgentServices::ValidateHistoryFile(uint32_t flags, const char* path, int recordLength,
                                       const char* table) {
  return static_cast<int>(QYS_ValidateHistoryFile(flags, path, recordLength, table));
}

// One lock table for the writer, the read-back and the exports: the history client's.
int AgentServices::LockHistoryFile(int operation, const char* name, uint32_t* reserved) {
  return static_cast<int>(QYS_LockHistoryFile(static_cast<uint32_t>(operation), name, reserved));
}
int AgentServices::UnlockHistoryFile(int operation, const char* name, uint32_t* reserved) {
  return static_cast<int>(QYS_UnlockHistoryFile(static_cast<uint32_t>(operation), name, reserved));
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
void AgentServiceLayer::StartAutonomousMode() { below_->StartAutonomousMode(); }
void AgentServiceLayer::AutonomousServerReached() { below_->AutonomousServerReached(); }
void AgentServiceLayer::PersistExchangeFinished() { below_->PersistExchangeFinished(); }
void AgentServiceLayer::StopAutonomousMode() { below_->StopAutonomousMode(); }
bool AgentServiceLayer::WalkConfiguration(int (*visit)(void*, const ConfigRecord*),
                                          void* argument) {
  return below_->WalkConfiguration(visit, argument);
}
int AgentServiceLayer::StoreConfigCommand(RequestDetail* detail, TargetTable* target,
                                          Novem_Predicate* predicate, ContextInfo* context) {
  return below_->StoreConfigCommand(detail, target, predicate, context);
}
int AgentServiceLayer::ExecuteCommand(const char* command) {
  return below_->ExecuteCommand(command);
}
void AgentServiceLayer::AgentStarted() { below_->AgentStarted(); }
RequestSecurity* AgentServiceLayer::CreateRequestSecurity(vexo* request, const char* user,
                                                          const char* password,
                                                          const int* keyType) {
  return below_->CreateRequestSecurity(request, user, password, keyType);
}
RequestSecurity* AgentServiceLayer::CheckRequestSecurity(RequestSecurity* existing, vexo* request,
                                                         int* result) {
  return below_->CheckRequestSecurity(existing, request, result);
}
uint32_t AgentServiceLayer::LoadServiceTables() { return below_->LoadServiceTables(); }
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
