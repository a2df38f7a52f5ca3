// Start and stop requests of MIB data collection: the worker that serves a table takes
// every start request for it (agents added, interval lowered), stop requests withdraw
// agents and raise the interval again when the request that set it goes.
#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "lock_hold.h"
#include "snmp_settings.h"
#include "snmp_trace.h"
#include "worker_use.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/automation_server.h"
#include "xdpudp/lookups.h"
#include "xdpudp/model.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_mib_interest.h"
#include "xdpudp/snmp_worker.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB requests_trace = {"snmp_collection_requests", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kLeastInterval = 30;
constexpr int kNoInterval = 0x7FFFFFFF;
constexpr size_t kNameLimit = 255;

using Hold = xdpudp::snmp::Hold;
using xdpudp::snmp::IsChained;
using xdpudp::snmp::WorkerUse;

// The value after keyword in the parameter, up to the next blank; false when the keyword
// is missing.
bool KeywordValue(const char* parameter, const char* keyword, std::string* value) {
  value->clear();
  if (parameter == nullptr) return false;
  const char* at = strstr(parameter, keyword);
  if (at == nullptr) return false;
  at += strlen(keyword);
  size_t length = strcspn(at, " ");
  if (length > kNameLimit) length = kNameLimit;
  value->assign(at, length);
  return true;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

bool Redirected(const TableEntry* table) {
  return table->InternalInput != 0 || (table->pSE != nullptr && table->pSE->RedirectedSource != 0);
}

char* Copy(const char* text) { return xdpudp::CopyActionText(text != nullptr ? text : ""); }

// The parameter with ATTRGROUP= naming table (upper case): an empty value replaced, a
// missing keyword appended.
std::string WithTable(const char* parameter, const char* table) {
  std::string text = parameter != nullptr ? parameter : "";
  const std::string name = Upper(table);
  size_t at = text.find("ATTRGROUP=");
  if (at == std::string::npos) return text + " ATTRGROUP=" + name;
  at += strlen("ATTRGROUP=");
  size_t end = text.find(' ', at);
  text.replace(at, (end == std::string::npos ? text.size() : end) - at, name);
  return text;
}

// A new request like action for one table, queued to the automation server.
void QueueCopyFor(DP_Anchor* anchor, const ActionEntry* action, const char* table,
                  bool takeActionFlag) {
  ActionEntry* copy = QAVP_AllocateActionEntry(anchor);
  if (copy == nullptr) {
    SNMP_ERROR(requests_trace, "***** Unable to allocate an action entry for table <%s>\n", table);
    return;
  }
  const std::string parameter = WithTable(action->ActionParm, table);
  BSS1_GetLock(&copy->EntryLock);
  QAV0_FreeStorage(&copy->SourceNode);
  QAV0_FreeStorage(&copy->ActionName);
  QAV0_FreeStorage(&copy->ActionOwner);
  QAV0_FreeStorage(&copy->ActionParm);
  copy->SourceNode = Copy(action->SourceNode);
  copy->ActionName = Copy(action->ActionName);
  copy->ActionOwner = Copy(action->ActionOwner);
  copy->ActionParm = Copy(parameter.c_str());
  copy->ActionType = action->ActionType;
  copy->SNMPActionFlag = takeActionFlag ? 1 : 0;
  copy->ActionID = action->ActionID;
  copy->ActionFieldCount = action->ActionFieldCount;
  copy->AutoStartEntry = action->AutoStartEntry;
  copy->ActionStatus = 0;
  BSS1_ReleaseLock(&copy->EntryLock);
  if (QAVP_EnqueueActionToServer(anchor, copy) == 0) QAVP_ReleaseActionEntry(copy);
}

// The entry's worker link, read and written under the entry's lock.
ActionWorkerTaskEntry* WorkerLink(ActionEntry* entry) {
  Hold fields(&entry->EntryLock);
  return entry->pAW;
}

void SetWorkerLink(ActionEntry* entry, ActionWorkerTaskEntry* worker) {
  Hold fields(&entry->EntryLock);
  entry->pAW = worker;
}

// The caller holds a use of the worker, which keeps the extension.
void Signal(ActionWorkerTaskEntry* worker, SNMPWorkerTaskExtension* extension) {
  {
    std::lock_guard<std::mutex> hold(extension->SWKEparameterLock);
    extension->WakeUp = 1;
  }
  qth::pthread_cond_signal(&worker->WorkerCondition);
}

// The busy worker whose extension serves the application and table, or null; the
// caller holds GlobalActionTaskLock.
ActionWorkerTaskEntry* ServingWorker(DP_Anchor* anchor, ApplicationEntry* application,
                                     TableEntry* table) {
  for (ActionWorkerTaskEntry* w = anchor->pAW; w != nullptr; w = w->pNext) {
    SNMPWorkerTaskExtension* extension = w->pWorkerTaskExtension;
    if (w->ActionWorkerType == QAVP_ACTION_SNMP && w->ActionWorkerStatus == AWbusy &&
        extension != nullptr && extension->LeftTable == 0 &&
        extension->pSNMPmibAppl == application && extension->pSNMPmibGroup == table)
      return w;
  }
  return nullptr;
}

// The worker's agents or interval changed: its monitor rewrites the interest file. The
// mark is read and cleared under GlobalNodeInterestLock.
void MarkChanged(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension) {
  Hold interest(&anchor->GlobalNodeInterestLock);
  extension->ChangeFlag = 1;
}

bool IsReservedName(const char* name, bool summary) {
  static const char* const kReserved[] = {"Agent_Info", "Agent_Name", "_LocalTimeStamp",
                                          "_DataSourceName", "_ObjectInstance"};
  static const char* const kSummaryReserved[] = {
      "LocalTimeStamp", "_Interval_Unit",      "_Interval",      "_Occurrences",
      "_Date_Time",     "_Interval_Unit_Name", "_Summary_Total", "_Total_Summary_Rows"};
  for (const char* r : kReserved)
    if (strcmp(name, r) == 0) return true;
  if (summary)
    for (const char* r : kSummaryReserved)
      if (strcmp(name, r) == 0) return true;
  return false;
}

}  // namespace

int QAVP_SNMPdefaultMIBgetInterval() {
  static const int interval =
      static_cast<int>(xdpudp::snmp::Read(xdpudp::snmp::kRequestMibGetInterval));
  return interval;
}

int QAVP_IsThisSNMPtable(TableEntry* table) {
  if (table == nullptr || table->pSE == nullptr) return 0;
  SourceEntry* source = table->pSE;
  if (source->SourceType != QAVP_SOURCE_SNMP || table->AttrCount <= 2) return 0;
  if (source->SMB == nullptr) return 1;
  for (AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    bool derived = a->AttrOper1 != nullptr || a->DerivedFunction != 0;
    if (a->AttrAccessible == 0 || derived || IsReservedName(a->AttrName, true)) continue;
    if (a->AttrOIDstring == nullptr || a->AttrOIDstring[0] == '\0') {
      SNMP_ERROR(requests_trace,
                 "***** No OID value found in attribute <%s>. MIB data collection bypassed for "
                 "table <%s>\n",
                 a->AttrName, table->TableName);
      return 0;
    }
  }
  return 1;
}

int QAVP_SNMPstartGetProcess(DP_Anchor* anchor, ActionEntry* action,
                             ActionWorkerTaskEntry* worker) {
  std::string applName;
  std::string tableName;
  std::string intervalText;
  if (!KeywordValue(action->ActionParm, "APPLNAME=", &applName) ||
      strstr(action->ActionParm, "AGENTINFO=") == nullptr) {
    SNMP_ERROR(requests_trace, "***** SNMP Monitor Start action without APPLNAME= or AGENTINFO=\n");
    action->ActionStatus = 3;
    return 0;
  }
  int requested = QAVP_SNMPdefaultMIBgetInterval();
  if (KeywordValue(action->ActionParm, "INTERVAL=", &intervalText)) {
    requested = atoi(intervalText.c_str());
    if (requested < kLeastInterval) requested = kLeastInterval;
  }
  ApplicationEntry* application =
      QAVP_LocateApplicationByName(anchor, applName.c_str(), static_cast<int>(applName.size()));
  if (application == nullptr || application->SNMPappl == 0) {
    SNMP_ERROR(requests_trace,
               "***** SNMP Monitor Start action ignored. MIB application <%s> not loaded\n",
               applName.c_str());
    action->ActionStatus = 2;
    return 0;
  }
  KeywordValue(action->ActionParm, "ATTRGROUP=", &tableName);
  if (tableName.empty()) {
    BSS1_GetLock(&application->ApplTableLock);
    for (TableEntry* t = application->pTE; t != nullptr; t = t->pNext)
      if (QAVP_IsThisSNMPtable(t) != 0 && !Redirected(t))
        QueueCopyFor(anchor, action, t->TableName, false);
    BSS1_ReleaseLock(&application->ApplTableLock);
    action->ActionStatus = 0;
    return 0;
  }
  TableEntry* table =
      QAVP_LocateTableByName(application, tableName.c_str(), static_cast<int>(tableName.size()));
  if (table == nullptr || QAVP_IsThisSNMPtable(table) == 0) {
    SNMP_ERROR(requests_trace,
               "***** SNMP Monitor Start action ignored. MIB not loaded or attribute group <%s> "
               "not found in Appl <%s>\n",
               tableName.c_str(), application->ApplName);
    action->ActionStatus = 2;
    return 0;
  }
  if (Redirected(table)) {
    SNMP_NOTE(requests_trace, "Redirected table <%s> is not collected\n", table->TableName);
    return 0;
  }

  int result = 0;
  // A serving worker may be on its way out: the hold keeps it and its extension.
  WorkerUse use;
  // What a worker serves changes under both locks: the interest file's writer reads it
  // under the interest lock, the search for the serving worker under the task lock.
  BSS1_GetLock(&anchor->GlobalNodeInterestLock);
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  ActionWorkerTaskEntry* chosen = ServingWorker(anchor, application, table);
  if (chosen == nullptr) {
    chosen = worker;
    chosen->pWorkerTaskExtension->pSNMPmibAppl = application;
    chosen->pWorkerTaskExtension->pSNMPmibGroup = table;
    chosen->pWorkerTaskExtension->CurrentAction = action;
    result = 1;
  } else {
    use.Take(anchor, chosen);
  }
  SNMPWorkerTaskExtension* extension = chosen->pWorkerTaskExtension;
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  BSS1_ReleaseLock(&anchor->GlobalNodeInterestLock);
  action->ActionStatus = 0;
  int own = table->SampleInterval > 0 ? table->SampleInterval
                                      : (table->pSE != nullptr ? table->pSE->SampleInterval : 0);
  {
    std::lock_guard<std::mutex> hold(extension->SWKEparameterLock);
    ++extension->ActionInterestCount;
    if (own > 0) {
      if (own < kLeastInterval) own = kLeastInterval;
      table->SampleInterval = own;
      extension->Interval = own;
      requested = own;
    } else if (requested < extension->Interval) {
      extension->Interval = requested;
    }
  }
  action->CollectionInterval = requested;

  QAVP_FreeMonitorAgentNameList(action->pSNMPGetTargetAgentNameList);
  action->pSNMPGetTargetAgentNameList = nullptr;
  MonitorAgentNameEntry* names = nullptr;
  QAVP_SNMPaddAgentNodes(anchor, extension, action->ActionParm, &names, 0);
  action->pSNMPGetTargetAgentNameList = names;
  if (names == nullptr) {
    SNMP_ERROR(requests_trace,
               "***** Failed to add agent node. SNMP Monitor Start action ignored\n");
    {
      std::lock_guard<std::mutex> hold(extension->SWKEparameterLock);
      --extension->ActionInterestCount;
    }
    if (result == 1) {
      Hold interest(&anchor->GlobalNodeInterestLock);
      Hold tasks(&anchor->GlobalActionTaskLock);
      extension->pSNMPmibAppl = nullptr;
      extension->pSNMPmibGroup = nullptr;
      extension->CurrentAction = nullptr;
    }
    action->ActionStatus = 9;
    return 0;
  }
  // Only a start that names its worker can be stopped, and a stop may end it at once: it
  // names the worker once its agents and interval are in and it no longer changes here.
  SetWorkerLink(action, chosen);
  MarkChanged(anchor, extension);
  if (chosen != worker) Signal(chosen, extension);
  return result;
}

void QAVP_SNMPstopGetProcess(DP_Anchor* anchor, ActionEntry* stop) {
  // The start is held while it is used here: its own worker or the automation server may
  // release it meanwhile.
  xdpudp::ActionEntryHold held =
      xdpudp::HoldStartActionByID(anchor, stop->ActionID, stop->ActionOwner);
  ActionEntry* start = held.get();
  // The start's worker only while it is in the chain, and held: it may be ending.
  WorkerUse use;
  ActionWorkerTaskEntry* worker = nullptr;
  if (start != nullptr) {
    Hold tasks(&anchor->GlobalActionTaskLock);
    // A worker that left its table (its extension emptied or being emptied) has nothing
    // of this start to stop.
    ActionWorkerTaskEntry* serving = WorkerLink(start);
    if (serving != nullptr && IsChained(anchor, serving) &&
        serving->pWorkerTaskExtension != nullptr &&
        serving->pWorkerTaskExtension->pSNMPmibGroup != nullptr && use.Take(anchor, serving))
      worker = serving;
  }
  if (worker == nullptr) {
    SNMP_NOTE(requests_trace, "No collection of action id %d owner <%s> to stop\n", stop->ActionID,
              stop->ActionOwner != nullptr ? stop->ActionOwner : "");
    return;
  }
  SNMPWorkerTaskExtension* extension = use.extension();
  QAVP_SNMPdeleteAgentNodes(anchor, start);
  const int stopped = start->CollectionInterval;
  int count = 0;
  int current = 0;
  {
    std::lock_guard<std::mutex> hold(extension->SWKEparameterLock);
    count = --extension->ActionInterestCount;
    current = extension->Interval;
  }
  if (count > 1 && stopped <= current) {
    int smallest = kNoInterval;
    {
      Hold actions(&anchor->GlobalActionLock);
      for (ActionEntry* e = anchor->pXE; e != nullptr; e = e->pNext) {
        if (e == start) continue;
        // Read under the entry's lock: the other starts' workers or the automation server
        // may release them meanwhile, which frees their names under that lock.
        Hold fields(&e->EntryLock);
        if (e->ActionEntryInUse != 0 && e->pAW == worker && e->ActionName != nullptr &&
            strcmp(e->ActionName, "SNMPSTARTGET") == 0 && e->CollectionInterval < smallest)
          smallest = e->CollectionInterval;
      }
    }
    std::lock_guard<std::mutex> hold(extension->SWKEparameterLock);
    if (smallest != kNoInterval && extension->Interval < smallest) extension->Interval = smallest;
  }
  bool handBack = false;
  {
    Hold tasks(&anchor->GlobalActionTaskLock);
    if (extension->CurrentAction != start) {
      // The start no longer names the worker. Its end is this stop's unless its own
      // worker, or a stop of every collection of the worker, took it first.
      Hold fields(&start->EntryLock);
      start->pAW = nullptr;
      handBack = start->EndTaken == 0;
      start->EndTaken = 1;
    }
  }
  if (handBack) {
    start->ActionWorkState = 1;
    // The server may release the start as soon as it has it, and its release waits for
    // the hold while it holds the server's mutex, which the enqueue takes.
    held.Drop();
    QAVP_EnqueueActionToServer(anchor, start);
  }
  MarkChanged(anchor, extension);
  stop->ActionStatus = 0;
  Signal(worker, extension);
}

void QAVP_SNMPstopGetSpecial(DP_Anchor* anchor, ActionEntry* stop) {
  std::string applName;
  std::string tableName;
  KeywordValue(stop->ActionParm, "APPLNAME=", &applName);
  KeywordValue(stop->ActionParm, "ATTRGROUP=", &tableName);
  if (char* at = stop->ActionParm != nullptr ? strstr(stop->ActionParm, "ATTRGROUP=") : nullptr)
    for (char* c = at + strlen("ATTRGROUP="); *c != '\0' && *c != ' '; ++c)
      *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
  tableName = Upper(tableName);
  applName = Upper(applName);
  ApplicationEntry* application =
      QAVP_LocateApplicationByName(anchor, applName.c_str(), static_cast<int>(applName.size()));
  if (tableName.empty()) {
    if (application == nullptr) {
      SNMP_ERROR(requests_trace,
                 "MIB Application <%s> in ActionParm <%s> not found or not loaded\n",
                 applName.c_str(), stop->ActionParm != nullptr ? stop->ActionParm : "");
      stop->ActionStatus = 9;
      return;
    }
    BSS1_GetLock(&application->ApplTableLock);
    for (TableEntry* t = application->pTE; t != nullptr; t = t->pNext)
      QueueCopyFor(anchor, stop, t->TableName, true);
    BSS1_ReleaseLock(&application->ApplTableLock);
    stop->ActionStatus = 0;
    return;
  }
  TableEntry* table = application != nullptr
                          ? QAVP_LocateTableByName(application, tableName.c_str(),
                                                   static_cast<int>(tableName.size()))
                          : nullptr;
  if (table == nullptr || Redirected(table)) return;

  const std::string& wantedAppl = applName;
  ActionWorkerTaskEntry* worker = nullptr;
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  for (ActionWorkerTaskEntry* w = anchor->pAW; w != nullptr && worker == nullptr; w = w->pNext) {
    SNMPWorkerTaskExtension* e = w->pWorkerTaskExtension;
    if (w->ActionWorkerType != QAVP_ACTION_SNMP || w->ActionWorkerStatus != AWbusy ||
        e == nullptr || e->pSNMPmibAppl == nullptr || e->pSNMPmibGroup == nullptr)
      continue;
    if (Upper(e->pSNMPmibAppl->ApplName).compare(0, wantedAppl.size(), wantedAppl) == 0 &&
        Upper(e->pSNMPmibGroup->TableName) == tableName)
      worker = w;
  }
  if (worker == nullptr) {
    BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
    stop->ActionStatus = 10;
    QAVP_SetActionResultText(stop, 10);
    return;
  }
  // The worker may end as soon as the lock goes (the "*" stop below tells it to).
  WorkerUse use;
  use.Take(anchor, worker);
  SNMPWorkerTaskExtension* extension = use.extension();
  const char* agents = strchr(stop->ActionParm, '=');
  if (agents != nullptr && strchr(agents + 1, '*') != nullptr) {
    SetWorkerLink(stop, nullptr);
    stop->ActionStatus = 0;
    worker->ActionWorkerStatus = AWshutdown;
    const ActionEntry* bound = extension->CurrentAction;
    BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
    // Released once GlobalActionLock is given back: a release waits for a stop that holds
    // the entry, and that stop takes the lock. Each is this stop's to release from the
    // moment it takes the end under the entry's lock, which is also the lock of the
    // worker link: a stop of the same start that meets it leaves the start alone.
    std::vector<ActionEntry*> ended;
    {
      Hold actions(&anchor->GlobalActionLock);
      for (ActionEntry* e = anchor->pXE; e != nullptr; e = e->pNext) {
        if (e == stop) continue;
        // Under the entry's lock: a release elsewhere frees the same list under it.
        Hold fields(&e->EntryLock);
        if (e->ActionEntryInUse == 0 || e->pAW != worker) continue;
        e->pAW = nullptr;
        // The worker's own start ends with the worker, a start whose end its own worker
        // or a stop of it took is theirs.
        if (bound == e || e->EndTaken != 0) continue;
        e->EndTaken = 1;
        QAVP_FreeMonitorAgentNameList(e->pSNMPGetTargetAgentNameList);
        e->pSNMPGetTargetAgentNameList = nullptr;
        ended.push_back(e);
      }
    }
    for (ActionEntry* e : ended) QAVP_ReleaseActionEntry(e);
    Signal(worker, extension);
    // The ended collection leaves the interest file now: a worker told to stop no longer
    // counts among the collecting ones, and its monitor rewrites nothing on its way out.
    QAVP_UpdateMIBinterestExt(anchor);
    return;
  }
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  QAVP_FreeMonitorAgentNameList(stop->pSNMPGetTargetAgentNameList);
  stop->pSNMPGetTargetAgentNameList = nullptr;
  MonitorAgentNameEntry* names = nullptr;
  QAVP_SNMPaddAgentNodes(anchor, nullptr, stop->ActionParm, &names, 1);
  if (names == nullptr) {
    stop->ActionStatus = 9;
    QAVP_SetActionResultText(stop, 9);
  } else {
    stop->pSNMPGetTargetAgentNameList = names;
    // The stop names no worker: a stop of every collection of the worker would end it.
    xdpudp::snmp::DeleteAgentNodes(anchor, stop, worker);
    MarkChanged(anchor, extension);
    stop->ActionStatus = 0;
  }
  Signal(worker, extension);
}

void QAVP_EmptyServerRoutine() {}
