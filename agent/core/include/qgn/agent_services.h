// The services that the agent framework calls in the history client and in the agent
// framework services (autonomous mode, start-up configuration,
// security, further dispatch classes, threshold overrides). Until those are installed,
// the defaults behave as for an agent without them.
#pragma once

#include <cstdint>

#include "qgn/request.h"

class DispatchHandler;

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
  virtual char* GroupSituationRows(vexo*, uint32_t /*room*/, uint32_t* savedRows,
                                   uint32_t* offset, uint32_t* size) {
    *savedRows = *offset = *size = 0;
    return nullptr;
  }
  virtual void ResetGroupSituationRows(vexo*) {}
  virtual void AddSituationRowData(vexo*, uint32_t /*rowSize*/, uint32_t /*rows*/, const char*) {}
  virtual void RemoveSavedRows(vexo*) {}
  virtual void RemoveSavedEntry(vexo*) {}

  // ---- start-up configuration: calls visit for each stored request; false when there
  // is no configuration (or it is disabled) ----
  virtual bool WalkConfiguration(int (*visit)(void* argument, const ConfigRecord* record),
                                 void* argument);

  // ---- security ----
  virtual int CheckRequestSecurity(vexo*) { return 0; }
  virtual int AuthorizeCommand(const char*, const char*, const char*, int*, char*, int) {
    return 0;
  }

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

  // ---- online subnodes (by default from the subnode request list) ----
  // The global node list; the text stays valid until the calling thread's next call.
  virtual const char* GetGlobalNodelist();
  // Whether a deregistration may name the subnode: true unless online subnode requests
  // exist that do not know it.
  virtual bool SubnodeKnown(const char* name);
};

// The installed services (the defaults until Novem_SetAgentServices).
AgentServices* Novem_AgentServices();
// Installs services (null: the defaults). The caller keeps the object alive.
void Novem_SetAgentServices(AgentServices* services);
