// One request addressed to the data provider (a take-action command, a situation or
// report request, a rule start or stop, an SNMP collection start): a plain record,
// zero-filled by QAV0_GetStorage, chained to the anchor's pXE for its whole life and
// reused once released. The runtime's action code (xdpudp/action_entries.h) allocates,
// releases and compares entries; the texts are storage of QAV0_GetStorage.
#pragma once

#include <cstdint>
#include <ctime>

#include "qfn/bss1.h"
#include "qth/pthread.h"
#include "xdpudp/atomic_field.h"

struct ActionWorkerTaskEntry;
struct MonitorAgentNameEntry;
struct NetManageRequest;

// A record the SNMP provider attaches: one agent address the request is for.
struct MonitorAgentNameRecord {
  MonitorAgentNameRecord* pNext;
  char* MonitorServiceAddrString;
};

// RemoteActionState of a request forwarded to an API partner.
enum {
  RmtActNone = 0,
  RmtActWaitForRequest = 1,
  RmtActRequestDispatched = 2,
  RmtActWaitForResult = 4,
  RmtActRequestCompleted = 5,
};

// ActionType values.
enum {
  QAVP_ACTION_SITUATION = 1,  // take-action command of a situation or policy
  QAVP_ACTION_RULE = 2,       // rule start or stop
  QAVP_ACTION_SNMP = 3,       // automatic SNMP collection
  QAVP_ACTION_WBEM = 4,
  QAVP_ACTION_REPORT = 5,  // situation or report data request
};

struct ActionEntry {
  ActionEntry* pNext;       // next entry of the anchor's chain pXE
  ActionEntry* pNextQueue;  // the automation server's queue or the anchor's pAutomationQueue
  ActionEntry* pNextQ;      // a source's action queue (pAE)
  // The worker that runs the request or, for an SNMP collection start that joined another
  // worker, the worker that serves its table. Read and written under EntryLock only, which
  // comes after GlobalActionTaskLock and GlobalActionLock.
  ActionWorkerTaskEntry* pAW;
  char* SourceNode;
  char* ActionOwner;  // situation or policy name; "_POLNAME_" marks a policy request
  char* ActionName;   // the command, or a keyword such as "DP_CONTROL" or "SNMPSTARTGET"
  char* ActionParm;
  char* ActionResult;
  int32_t ActionResultLength;
  char* RemoteActionBuffer;  // the request text handed to an API partner
  qth::pthread_mutex_t ActionMutex;
  qth::pthread_cond_t ActionCondition;
  BSS1_Lock EntryLock;  // the texts, RemoteActionState and the result while they change
  MonitorAgentNameRecord* MonitorAgentNameEntry;
  int32_t ActionFieldCount;  // required fields received; complete at 5
  int32_t ActionWorkState;   // 0 new, 1 done
  // Read by the waiting worker while the partner's side changes it.
  xdpudp::AtomicField<int32_t> RemoteActionState;
  int32_t ActionType;
  int32_t ActionStatus;
  int32_t ActionID;  // the collector's identifier of the request, 0 when none
  time_t StartTime;
  // Cleared by the release, read by the allocation under another lock.
  xdpudp::AtomicField<uint16_t> ActionEntryInUse;
  int16_t ActionUTF8;
  uint16_t AutoStartEntry;  // 1 for an entry made for an automatic SNMP get start
  uint16_t AutoStopEntry;   // 1 when that entry stops the collection instead
  int16_t SyncReady;        // the mutex, condition and lock were initialised
  // Set under ActionMutex when a newer equal report request takes over: the worker that
  // waits for this one's partner gives up.
  int16_t WaitAbandoned;
  // The SNMP target agents the request named, from their add to their delete (the SNMP
  // provider's xdpudp/snmp_agents.h).
  struct MonitorAgentNameEntry* pSNMPGetTargetAgentNameList;
  // The seconds between polls an SNMP collection start asked for (or its table's own).
  int32_t CollectionInterval;
  // 1 when the SNMP provider rewrote a take-action command into this request: the SNMP
  // worker answers it at once and at its end.
  int16_t SNMPActionFlag;
  // The network management request of an SNMPMANAGE entry (engine storage) until the SNMP
  // worker hands it to the network monitoring server; the release frees one left here.
  struct NetManageRequest* pNetManageRequest;
  // Lookups that found the entry on pXE and still use it (xdpudp/lookups.h); its release
  // waits for them before it frees anything. EntryLock.
  int32_t LookupHolds;
  // 1 once a path has taken the request's end (its hand-back to the automation server or
  // its release): an SNMP collection start that joined another worker may be ended by its
  // own worker, by a stop of it or by a stop of every collection of that worker, and only
  // the first of them ends it. EntryLock; the release clears it.
  uint16_t EndTaken;
};
