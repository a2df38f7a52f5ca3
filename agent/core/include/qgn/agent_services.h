// The services that the agent framework calls in the history client and in the agent
// framework services (autonomous mode, start-up configuration, security, further
// dispatch classes, threshold overrides, persisted situations, online subnodes, version
// files). The framework core reaches every service through this seam alone; a service
// installs itself over the services below it (AgentServiceLayer). Until one is
// installed, the defaults behave as for an agent without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qgn/request.h"

class DispatchHandler;
class RemoteManager;
class SubnodeRequest;

// One stored request of the start-up configuration, as the situation status table reads it.
struct ConfigRecord {
  uint32_t flags;  // bit 0: active
  const char* situationName;
  const char* nodeName;
  const char* applicationName;
  const char* tableName;
  uint32_t interval;
  const char* instructions;
  const void* filterPlan;  // null when no filter object is stored
  uint16_t planLength;
  const void* literalPool;
  uint16_t poolLength;
  const void* textPredicates;  // predicateCount entries of 78 bytes, or null
  uint16_t predicateCount;
};

// The security check of one request, created by the security service and kept by the
// request's dispatch object for the request's life.
class RequestSecurity {
 public:
  virtual ~RequestSecurity() = default;
  // 0 when the command may run. user, password and keyType override the request's own
  // keys; row (rowLength bytes) is the data row the command is for, or null. The row
  // reaches the validation exit as its message buffer, which the exit may fill with its
  // answer's text.
  virtual int AuthorizeCommand(const char* command, const char* user, const char* password,
                               const int* keyType, char* row, int rowLength) = 0;
};

class AgentServices {
 public:
  virtual ~AgentServices() = default;

  // ---- history client ----
  virtual int SyncHistoryData(uint32_t options, const char* file, const char* application,
                              const char* table, const char* origin);
  virtual int TrimHistoryData(uint32_t options, const char* file, const char* application,
                              const char* table, const char* retention);
  // 227 while history writing is stopped by the size guard.
  virtual int ValidateHistoryFile(uint32_t flags, const char* path, int recordLength,
                                  const char* table);
  // The history file lock of the process, by file name.
  virtual int LockHistoryFile(int operation, const char* name, uint32_t* reserved);
  virtual int UnlockHistoryFile(int operation, const char* name, uint32_t* reserved);

  // ---- autonomous mode ----
  virtual int AutonomousModeRequired() { return 0; }
  // Whether the autonomous-mode manager exists; the calls below are made only then.
  virtual bool AutonomousManager() { return false; }
  // True when neither sample nor event situations are saved.
  virtual bool NoSituationSaved() { return true; }
  // A heap block (freed with delete[]) of the rows saved for the request with room bytes
  // behind them; null when none are saved.
  virtual char* GroupSituationRows(vexo*, uint32_t /*room*/, uint32_t* savedRows, uint32_t* offset,
                                   uint32_t* size) {
    *savedRows = *offset = *size = 0;
    return nullptr;
  }
  virtual void ResetGroupSituationRows(vexo*) {}
  virtual void AddSituationRowData(vexo*, uint32_t /*rowSize*/, uint32_t /*rows*/, const char*) {}
  virtual void RemoveSavedRows(vexo*) {}
  virtual void RemoveSavedEntry(vexo*) {}
  // Reads the setting and starts the manager (after the persisted situations).
  virtual void StartAutonomousMode() {}
  // A registration with the server succeeded: kept rows may be delivered again.
  virtual void AutonomousServerReached() {}
  // The persisted-situation exchange with the server has ended.
  virtual void PersistExchangeFinished() {}
  // Agent shutdown: the manager's tasks end before it returns.
  virtual void StopAutonomousMode() {}

  // ---- start-up configuration: calls visit for each stored request; false when there
  // is no configuration (or it is disabled) ----
  virtual bool WalkConfiguration(int (*visit)(void* argument, const ConfigRecord* record),
                                 void* argument);
  // Records a start request that started with status 0; non-zero when it was to be
  // stored and could not be.
  virtual int StoreConfigCommand(RequestDetail*, TargetTable*, Novem_Predicate*, ContextInfo*) {
    return 0;
  }

  // ---- agent commands: the text of a start on QGNCOMMAND from the agent's own
  // monitoring server; its status is the start's ----
  virtual int ExecuteCommand(const char*) { return 0; }

  // ---- once the agent's tables are registered: services start what runs with the
  // agent (take-action callbacks, the start-up configuration's checker) ----
  virtual void AgentStarted() {}

  // ---- security (by default there are no security exits: everything runs) ----
  // The security object of a request that runs commands; null when none is needed.
  virtual RequestSecurity* CreateRequestSecurity(vexo*, const char* /*user*/,
                                                 const char* /*password*/, const int* /*keyType*/) {
    return nullptr;
  }
  // Whether a demand request may run: *result 0 when it may. Uses existing (the
  // request's own object) or creates one, which it returns for the request to keep.
  virtual RequestSecurity* CheckRequestSecurity(RequestSecurity*, vexo*, int* result) {
    *result = 0;
    return nullptr;
  }
  // ---- built-in tables that services add ----
  // Creates and registers them at start-up: 0, or the first failing registration's status.
  virtual uint32_t LoadServiceTables() { return 0; }

  // ---- further dispatch classes; null: the framework's nearest own class serves ----
  virtual DispatchHandler* CreateHistoricalExporter(const char*, vexo*, const char*) {
    return nullptr;
  }
  virtual DispatchHandler* CreateAutoGroupDispatch(const char*, const char*, const char*, vexo*) {
    return nullptr;
  }
  virtual DispatchHandler* CreateJoinedMember(const char*, vexo*) { return nullptr; }

  // ---- threshold override ----
  virtual Novem_Predicate* GetPredicate(vexo*, Novem_Predicate* predicate) { return predicate; }

  // ---- online subnodes (by default none are known) ----
  // The global node list; the text stays valid until the calling thread's next call.
  virtual const char* GetGlobalNodelist() { return ""; }
  // Whether a deregistration may name the subnode: true unless online subnode requests
  // exist that do not know it.
  virtual bool SubnodeKnown(const char*) { return true; }
  // Creates the list of subnodes last reported online, offline or deleted.
  virtual void CreateOnlineSubnodes() {}
  // Records a batch of subnode states, sent or not, for the next registration.
  virtual void UpdateOnlineSubnodes(const SubnodeRequest&) {}
  // Sends the recorded subnode states to the server again after a (re)connect.
  virtual void ResendOnlineSubnodes(RemoteManager*) {}

  // ---- persisted situations (by default none are kept) ----
  // Creates the store of situations kept across restarts; non-zero when it cannot.
  virtual int StartPersistedSituations() { return 0; }
  // Whether started requests are recorded for restarts.
  virtual bool PersistingSituations() { return false; }
  virtual void StorePersistedSituation(RequestDetail*, TargetTable*, Novem_Predicate*,
                                       ContextInfo*) {}
  virtual void MarkPersistedSituationInactive(const ContextInfo*) {}
  // Before a registration: the number of situations kept, with the store enabled again
  // when only an older server had switched it off.
  virtual int16_t PersistedSituationsForRegistration() { return 0; }
  // The server registered with does not support persisted situations.
  virtual void PersistedSituationsUnsupported() {}
  // Whether the kept situations go to the server as a request list.
  virtual bool PersistedRequestListWanted() { return false; }
  virtual int32_t PersistedSituationCount() { return 0; }
  // Fills at most count entries of list with the kept situations, without ids.
  virtual void ListPersistedSituations(StoredRequest*, int32_t /*count*/) {}
  // The outcome of sending the request list; repeated failures switch the store off.
  virtual void PersistedRequestListSent(int /*status*/) {}
  // One entry of the server's answer to the request list: starts or leaves the
  // situation; non-zero when it was not processed.
  virtual int ProcessPersistedRequest(StoredRequest*) { return 1; }
  // The server's answer has been processed.
  virtual void PersistedRequestListDone() {}

  // ---- version files ----
  // The product's levels as the installation's version files give them.
  struct VersionLevels {
    std::string agentLevel;
    std::string commonVersion;
    std::string globalVersion;
  };
  // The product's version ("VV.RR.MM") into version; non-zero when it cannot be read.
  virtual int ReadProductVersion(const char* /*product*/, char* /*version*/, size_t /*size*/,
                                 VersionLevels*) {
    return 1;
  }
};

// A service that answers some of the calls and hands every other to the services it
// was installed over.
class AgentServiceLayer : public AgentServices {
 public:
  explicit AgentServiceLayer(AgentServices* below) : below_(below) {}

  int SyncHistoryData(uint32_t options, const char* file, const char* application,
                      const char* table, const char* origin) override;
  int TrimHistoryData(uint32_t options, const char* file, const char* application,
                      const char* table, const char* retention) override;
  int ValidateHistoryFile(uint32_t flags, const char* path, int recordLength,
                          const char* table) override;
  int LockHistoryFile(int operation, const char* name, uint32_t* reserved) override;
  int UnlockHistoryFile(int operation, const char* name, uint32_t* reserved) override;
  int AutonomousModeRequired() override;
  bool AutonomousManager() override;
  bool NoSituationSaved() override;
  char* GroupSituationRows(vexo* request, uint32_t room, uint32_t* savedRows, uint32_t* offset,
                           uint32_t* size) override;
  void ResetGroupSituationRows(vexo* request) override;
  void AddSituationRowData(vexo* request, uint32_t rowSize, uint32_t rows,
                           const char* data) override;
  void RemoveSavedRows(vexo* request) override;
  void RemoveSavedEntry(vexo* request) override;
  void StartAutonomousMode() override;
  void AutonomousServerReached() override;
  void PersistExchangeFinished() override;
  void StopAutonomousMode() override;
  bool WalkConfiguration(int (*visit)(void* argument, const ConfigRecord* record),
                         void* argument) override;
  int StoreConfigCommand(RequestDetail* detail, TargetTable* target, Novem_Predicate* predicate,
                         ContextInfo* context) override;
  int ExecuteCommand(const char* command) override;
  void AgentStarted() override;
  RequestSecurity* CreateRequestSecurity(vexo* request, const char* user, const char* password,
                                         const int* keyType) override;
  RequestSecurity* CheckRequestSecurity(RequestSecurity* existing, vexo* request,
                                        int* result) override;
  uint32_t LoadServiceTables() override;
  DispatchHandler* CreateHistoricalExporter(const char* name, vexo* request,
                                            const char* warehouse) override;
  DispatchHandler* CreateAutoGroupDispatch(const char* subnodes, const char* atom, const char* text,
                                           vexo* request) override;
  DispatchHandler* CreateJoinedMember(const char* joined, vexo* request) override;
  Novem_Predicate* GetPredicate(vexo* request, Novem_Predicate* predicate) override;
  const char* GetGlobalNodelist() override;
  bool SubnodeKnown(const char* name) override;
  void CreateOnlineSubnodes() override;
  void UpdateOnlineSubnodes(const SubnodeRequest& batch) override;
  void ResendOnlineSubnodes(RemoteManager* manager) override;
  int StartPersistedSituations() override;
  bool PersistingSituations() override;
  void StorePersistedSituation(RequestDetail* detail, TargetTable* target,
                               Novem_Predicate* predicate, ContextInfo* context) override;
  void MarkPersistedSituationInactive(const ContextInfo* context) override;
  int16_t PersistedSituationsForRegistration() override;
  void PersistedSituationsUnsupported() override;
  bool PersistedRequestListWanted() override;
  int32_t PersistedSituationCount() override;
  void ListPersistedSituations(StoredRequest* list, int32_t count) override;
  void PersistedRequestListSent(int status) override;
  int ProcessPersistedRequest(StoredRequest* entry) override;
  void PersistedRequestListDone() override;
  int ReadProductVersion(const char* product, char* version, size_t size,
                         VersionLevels* levels) override;

 protected:
  AgentServices* below() const { return below_; }

 private:
  AgentServices* below_;
};

// The installed services (the defaults until Novem_SetAgentServices).
AgentServices* Novem_AgentServices();
// Installs services (null: the defaults). The caller keeps the object alive.
void Novem_SetAgentServices(AgentServices* services);

// Installs a service of type Layer over the services installed so far. A service calls
// it once, from a namespace-scope initializer, so that it is in place when the library
// has loaded; the object lives as long as the process.
template <class Layer>
bool Novem_InstallAgentService() {
  Novem_SetAgentServices(new Layer(Novem_AgentServices()));
  return true;
}
