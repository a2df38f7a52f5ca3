// Action workers: allocation, the worker thread, local and forwarded requests.
#include "xdpudp/action_workers.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "qfn/safety.h"
#include "runtime_trace.h"
#include "xdpudp/action_command.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_hooks.h"
#include "xdpudp/action_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/automation_server.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/console_commands.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/lookups.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB workers_trace = {"action_workers", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// A new worker's thread has 5 s to come up; it is looked at every millisecond, so that
// a request does not wait longer than the thread's start.
constexpr int kStartBoundMs = 5000;
constexpr int kWorkWaitSeconds = 1;  // a worker looks at the stop flags this often
constexpr int kTrapMissesReported = 3;
constexpr int kResultLogMessage = 61;
constexpr int kStatusLogMessage = 60;
constexpr int kCommandLogMessage = 62;
constexpr const char* kNoResultInTime = "No result received in specified time period";
// A partner that never fetches its request does not hold the worker: after this many
// seconds the request ends as one without a result in time.
constexpr int kPartnerFetchBoundSeconds = 300;

bool NameIs(const char* name, const char* keyword) {
  return name != nullptr && strcmp(name, keyword) == 0;
}

const char* Text(const char* text) { return text != nullptr ? text : ""; }

bool Stopping(const DP_Anchor* anchor) {
  return anchor->ShutdownInProgress != 0 || anchor->JobTermination != 0;
}

void FreeWorker(ActionWorkerTaskEntry* worker) {
  qth::pthread_cond_destroy(&worker->WorkerCondition);
  qth::pthread_mutex_destroy(&worker->WorkerMutex);
  BSS1_DestroyLock(&worker->WorkerLock);
  QAV0_FreeStorage(&worker);
}

// A worker told to stop stays told: the stop may come while it handles an action.
void SetStatus(DP_Anchor* anchor, ActionWorkerTaskEntry* worker, int status) {
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  if (worker->ActionWorkerStatus != AWshutdown) worker->ActionWorkerStatus = status;
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
}

void ClearActLinks(SourceEntry* first) {
  while (first != nullptr) {
    SourceEntry* next = first->pNextAct;
    first->pNextAct = nullptr;
    first = next;
  }
}

void SetResult(ActionEntry* entry, const char* text) {
  BSS1_GetLock(&entry->EntryLock);
  QAV0_FreeStorage(&entry->ActionResult);
  entry->ActionResult = xdpudp::CopyActionText(text);
  entry->ActionResultLength =
      entry->ActionResult != nullptr ? static_cast<int32_t>(strlen(text)) : 0;
  BSS1_ReleaseLock(&entry->EntryLock);
}

void WakeDemandTask(qth::pthread_mutex_t* mutex, qth::pthread_cond_t* condition) {
  qth::pthread_mutex_lock(mutex);
  qth::pthread_cond_signal(condition);
  qth::pthread_mutex_unlock(mutex);
}

bool IsUrlRuleSource(SourceEntry* source) {
  TableEntry* table = source->pOwnTable;
  return table != nullptr && strcmp(table->TableName, "Managed_URL") == 0 &&
         table->pAE != nullptr && strcmp(table->pAE->ApplName, "Internet") == 0;
}

// The text after key within text: up to limit characters, cut at the first ')'.
std::string ValueAfter(const std::string& text, const char* key, size_t skip, size_t limit) {
  size_t at = text.find(key);
  if (at == std::string::npos || at + skip > text.size()) return std::string();
  std::string value = text.substr(at + skip, limit);
  size_t close = value.find(')');
  if (close != std::string::npos) value.resize(close);
  return value;
}

void StartUrlRule(DP_Anchor* anchor, ActionEntry* entry) {
  std::string parm = Text(entry->ActionParm);
  int interval = 0;
  if (size_t at = parm.find("INTERVAL="); at != std::string::npos)
    interval = atoi(parm.c_str() + at + strlen("INTERVAL="));
  size_t attributes = parm.find("ATTRIBUTES=");
  if (attributes == std::string::npos) {
    RUNTIME_ERROR(workers_trace,
                  "*****Error: No attributes specified in situation parameters <%s>. RuleStart "
                  "bypassed\n",
                  parm.c_str());
    return;
  }
  std::string from = parm.substr(attributes);
  std::string alias = ValueAfter(from, "URL_Alias", strlen("URL_Alias") + 4, 35);
  std::string url = ValueAfter(from, "URL", strlen("URL") + 4, 1027);
  if (url.empty()) {
    if (entry->ActionOwner != nullptr && entry->ActionOwner[0] != '\0') {
      RUNTIME_ERROR(workers_trace,
                    "Warning: URL to be monitored is not specified in Situation <%s> SitParms "
                    "<%s>\n",
                    entry->ActionOwner, parm.c_str());
      RUNTIME_ERROR(workers_trace, "         Assuming that <%s> applies to already defined URLs\n",
                    entry->ActionOwner);
    }
    return;
  }
  if (strncasecmp(url.c_str(), "HTTP://", 7) != 0 && strncasecmp(url.c_str(), "HTTPS://", 8) != 0)
    url = "http://" + url;
  const auto allocate = QAVP_ActionHooksTable().AllocateHTTPrequestBlock;
  if (allocate == nullptr) {
    RUNTIME_ERROR(workers_trace, "URL monitoring is not part of %s DP, RuleStart of <%s> left\n",
                  anchor->DPtypeName, url.c_str());
    return;
  }
  if (allocate(anchor, url.c_str(), alias.empty() ? nullptr : alias.c_str(), interval,
               entry->ActionOwner, 0, nullptr) != nullptr) {
    ProcessEntry* wake = anchor->pStatPE;
    if (wake != nullptr) WakeDemandTask(&wake->TaskMutex, &wake->TaskCondition);
  }
}

// A rule request on the URL monitoring table.
void RunRule(DP_Anchor* anchor, SourceEntry* source, ActionEntry* entry) {
  if (!IsUrlRuleSource(source)) return;
  if (NameIs(entry->ActionName, "RULESTART")) {
    StartUrlRule(anchor, entry);
  } else if (NameIs(entry->ActionName, "RULESTOP")) {
    if (const auto stop = QAVP_ActionHooksTable().StopSitHTTPrequest; stop != nullptr)
      stop(anchor, entry->ActionOwner);
  } else {
    RUNTIME_ERROR(workers_trace, "*****Error: Received unknown action request <%s> for <%s>\n",
                  Text(entry->ActionName), Text(entry->ActionOwner));
  }
}

void SignalReportTask(SourceEntry* source, ActionEntry* entry) {
  if (source->SourceType == QAVP_SOURCE_ODBC && source->ODBCmonitorEntry != nullptr) {
    source->ODBCmonitorEntry->DemandStartTime = xdpudp::ClockSeconds();
    source->ActionID = entry->ActionID;
    WakeDemandTask(&source->ODBCmonitorEntry->ActionWaitSignalMutex,
                   &source->ODBCmonitorEntry->ActionWaitSignalCondition);
  } else if (source->SourceType == QAVP_SOURCE_SCRIPT && source->ScriptMonitorEntry != nullptr) {
    source->ActionID = entry->ActionID;
    // The script server runs on a request's arrival time, and counts it expired from there.
    source->ScriptMonitorEntry->DemandRequestTime = xdpudp::ClockSeconds();
    WakeDemandTask(&source->ScriptMonitorEntry->ActionWaitSignalMutex,
                   &source->ScriptMonitorEntry->ActionWaitSignalCondition);
  }
}

void CallHook(void (*hook)(DP_Anchor*, ActionEntry*), DP_Anchor* anchor, ActionEntry* entry,
              const char* what) {
  if (hook != nullptr) {
    hook(anchor, entry);
    return;
  }
  RUNTIME_ERROR(workers_trace, "%s is not part of %s DP, request of <%s> left\n", what,
                anchor->DPtypeName, Text(entry->ActionOwner));
}

// Steps 6: a request the engine carries out; true when its result is to be logged.
bool RunLocal(DP_Anchor* anchor, ActionWorkerTaskEntry* worker, SourceEntry* first,
              ActionEntry* entry) {
  if (entry->ActionType == QAVP_ACTION_RULE) {
    RunRule(anchor, first, entry);
    return false;
  }
  if (entry->ActionType == QAVP_ACTION_REPORT) SignalReportTask(first, entry);
  QAVP_ActionHooks hooks = QAVP_ActionHooksTable();
  if (NameIs(entry->ActionName, "TRAPEMIT")) {
    CallHook(hooks.EmitSNMPtrap, anchor, entry, "SNMP trap emission");
    return false;
  }
  if (NameIs(entry->ActionName, "DP_CONTROL")) {
    QAVP_ScheduleRunConsoleCommand(anchor, entry);
    return false;
  }
  if (NameIs(entry->ActionName, "DP_CONFIG")) {
    CallHook(hooks.ScheduleDPconfigurationRequest, anchor, entry, "DP configuration");
    return false;
  }
  if (worker->EnableActionLogging == 1 && entry->ActionType < QAVP_ACTION_REPORT) {
    std::string parameter =
        entry->ActionParm != nullptr ? xdpudp::LoggedActionParameter(entry->ActionParm) : "NONE";
    QAVP_SendDPlogMessage5(anchor, kCommandLogMessage, QAVP_ActionTypeName(entry->ActionType),
                           entry->ActionOwner, entry->ActionName, parameter.c_str(), "DP");
  }
  if (entry->ActionType < QAVP_ACTION_REPORT) QAVP_RunActionCommand(entry);
  ClearActLinks(first);
  return true;
}

bool ReportForOtherTable(SourceEntry* source, ActionEntry* entry) {
  if (entry->ActionType != QAVP_ACTION_REPORT || entry->ActionParm == nullptr) return false;
  if (source->SourceType == QAVP_SOURCE_SOCK || source->pOwnTable == nullptr) return false;
  const char* at = strstr(entry->ActionParm, "ATTRGROUP=");
  if (at == nullptr) return false;
  at += strlen("ATTRGROUP=");
  if (*at == '\0' || *at == ' ') return false;
  const char* table = source->pOwnTable->TableName;
  return strncasecmp(at, table, strlen(table)) != 0;
}

// Waits for the partner's side of one forwarded request (Part of the exchange in
// xdpudp/partner_exchange.h), within the source's reply wait once it has the request.
void GiveUp(ActionEntry* entry) {
  BSS1_GetLock(&entry->EntryLock);
  if (entry->RemoteActionState != RmtActRequestCompleted) {
    entry->RemoteActionState = RmtActRequestCompleted;
    QAV0_FreeStorage(&entry->ActionResult);
    entry->ActionResult = xdpudp::CopyActionText(kNoResultInTime);
    entry->ActionResultLength = static_cast<int32_t>(strlen(kNoResultInTime));
  }
  BSS1_ReleaseLock(&entry->EntryLock);
}

void AwaitPartner(DP_Anchor* anchor, SourceEntry* source, ActionEntry* entry) {
  time_t fetchBound = xdpudp::ClockSeconds() + kPartnerFetchBoundSeconds;
  for (;;) {
    int state = entry->RemoteActionState;
    if (state == RmtActRequestCompleted || entry->WaitAbandoned != 0 || Stopping(anchor)) return;
    if (state == RmtActWaitForResult) break;
    if (xdpudp::ClockSeconds() >= fetchBound) {
      RUNTIME_ERROR(workers_trace,
                    "*** Partner of SourceEntry @%p did not take ActionID %d within %d seconds\n",
                    static_cast<void*>(source), entry->ActionID, kPartnerFetchBoundSeconds);
      GiveUp(entry);
      return;
    }
    QAV0_ConditionTimedWait(&entry->ActionCondition, &entry->ActionMutex, kWorkWaitSeconds);
  }
  // The acknowledgement came: the partner has APIreplyWait seconds for its result.
  time_t deadline = xdpudp::ClockSeconds() + source->APIreplyWait;
  while (entry->RemoteActionState == RmtActWaitForResult && !Stopping(anchor) &&
         xdpudp::ClockSeconds() < deadline)
    QAV0_ConditionTimedWait(&entry->ActionCondition, &entry->ActionMutex, kWorkWaitSeconds);
  if (entry->RemoteActionState == RmtActWaitForResult) GiveUp(entry);
}

void ForwardToPartner(DP_Anchor* anchor, SourceEntry* source, ActionEntry* entry) {
  entry->RemoteActionState = RmtActWaitForRequest;
  // The source's queue lock is valid zero-filled: nothing to set up here.
  qth::pthread_mutex_lock(&entry->ActionMutex);
  entry->WaitAbandoned = 0;
  BSS1_GetLock(&source->ActionQueueLock);
  entry->pNextQ = nullptr;
  ActionEntry** tail = &source->pAE;
  while (*tail != nullptr) tail = &(*tail)->pNextQ;
  *tail = entry;
  BSS1_ReleaseLock(&source->ActionQueueLock);
  AwaitPartner(anchor, source, entry);
  qth::pthread_mutex_unlock(&entry->ActionMutex);
  BSS1_GetLock(&source->ActionQueueLock);
  for (ActionEntry** link = &source->pAE; *link != nullptr; link = &(*link)->pNextQ)
    if (*link == entry) {
      *link = entry->pNextQ;
      break;
    }
  entry->pNextQ = nullptr;
  // A fetch that handed this request out and was never acknowledged lets it go.
  std::atomic_ref<ActionEntry*> dispatched(source->DispatchedAction);
  ActionEntry* expected = entry;
  dispatched.compare_exchange_strong(expected, nullptr);
  BSS1_ReleaseLock(&source->ActionQueueLock);
}

void RunForwarded(DP_Anchor* anchor, SourceEntry* first, ActionEntry* entry) {
  for (SourceEntry* source = first; source != nullptr;) {
    SourceEntry* next = source->pNextAct;
    if (!ReportForOtherTable(source, entry)) {
      if (source->SourceType == QAVP_SOURCE_SOCK) {
        if (const auto send = QAVP_ActionHooksTable().SendSocketCommand; send != nullptr)
          send(source, entry);
        else
          RUNTIME_ERROR(workers_trace, "Socket partners are not part of %s DP, request left\n",
                        anchor->DPtypeName);
      } else {
        ForwardToPartner(anchor, source, entry);
      }
    }
    source->pNextAct = nullptr;
    if (entry->ActionType == QAVP_ACTION_SITUATION &&
        entry->RemoteActionState == RmtActRequestCompleted) {
      ClearActLinks(next);
      break;
    }
    source = next;
  }
}

void LogResult(DP_Anchor* anchor, ActionWorkerTaskEntry* worker, ActionEntry* entry) {
  if (worker->EnableActionLogging != 1) return;
  std::string status = std::to_string(entry->ActionStatus);
  if (entry->ActionResult != nullptr && entry->ActionResult[0] != '\0')
    QAVP_SendDPlogMessage5(anchor, kResultLogMessage, QAVP_ActionTypeName(entry->ActionType),
                           entry->ActionOwner, status.c_str(), entry->ActionResult, nullptr);
  else if (entry->ActionType == QAVP_ACTION_SITUATION)
    QAVP_SendDPlogMessage5(anchor, kStatusLogMessage, QAVP_ActionTypeName(entry->ActionType),
                           entry->ActionOwner, status.c_str(), nullptr, nullptr);
}

// The walks of the SNMP stops read every entry's worker link under its entry lock.
void SetWorkerLink(ActionEntry* entry, ActionWorkerTaskEntry* worker) {
  BSS1_GetLock(&entry->EntryLock);
  entry->pAW = worker;
  BSS1_ReleaseLock(&entry->EntryLock);
}

void ReportNoSource(DP_Anchor* anchor, ActionWorkerTaskEntry* worker, ActionEntry* entry) {
  entry->ActionStatus = 8;
  bool control = NameIs(entry->ActionName, "DP_CONTROL") && anchor->DPtype != QAVP_DP_POST &&
                 anchor->DPtype != QAVP_DP_HTTP;
  bool trap = NameIs(entry->ActionName, "TRAPEMIT") && worker->TrapMisses++ < kTrapMissesReported;
  if (!control && !trap) return;
  std::string parm =
      entry->ActionParm != nullptr ? xdpudp::LoggedActionParameter(entry->ActionParm) : "";
  if (entry->ActionParm != nullptr)
    RUNTIME_ERROR(workers_trace,
                  "***No matching subnode found in %s DP for ActionName <%s> ActionParm <%s> "
                  "ActionOwner <%s> SourceNode <%s>. Setting action status to SOURCE_OFFLINE\n",
                  anchor->DPtypeName, Text(entry->ActionName), parm.c_str(),
                  Text(entry->ActionOwner), Text(entry->SourceNode));
  else
    RUNTIME_ERROR(workers_trace,
                  "***No matching subnode found in %s DP for ActionName <%s> ActionOwner <%s> "
                  "SourceNode <%s>. Setting action status to SOURCE_OFFLINE\n",
                  anchor->DPtypeName, Text(entry->ActionName), Text(entry->ActionOwner),
                  Text(entry->SourceNode));
}

// Steps 3 to 7a of one request.
void Process(DP_Anchor* anchor, ActionWorkerTaskEntry* worker, ActionEntry* entry) {
  if (entry->ActionFieldCount != 5) {
    if (entry->ActionName != nullptr)
      RUNTIME_ERROR(workers_trace,
                    "*****Error: not all required action fields received. Action <%s> failed\n",
                    entry->ActionName);
    else
      RUNTIME_ERROR(workers_trace,
                    "*****Error: not all required action fields received. Action failed\n");
    entry->ActionStatus = 3;
    return;
  }
  SourceEntry* first = NameIs(entry->ActionOwner, "_POLNAME_")
                           ? QAVP_LocatePolicySourceBySubNode(anchor, entry->SourceNode)
                           : QAVP_LocateSourceBySubNode(anchor, entry->SourceNode);
  if (first == nullptr) {
    ReportNoSource(anchor, worker, entry);
    return;
  }
  SetWorkerLink(entry, worker);
  if (QAVP_CheckIsLocalAction(first, entry) == 1) {
    if (!RunLocal(anchor, worker, first, entry)) {
      ClearActLinks(first);
      return;
    }
  } else {
    RunForwarded(anchor, first, entry);
  }
  LogResult(anchor, worker, entry);
}

// Step 8: the link sends the reply of a take-action command.
void Reply(DP_Anchor* anchor, ProcessEntry* self, SourceEntry* replySource, ActionEntry* entry) {
  if (entry->ActionType != QAVP_ACTION_SITUATION) return;
  replySource->pAE = entry;
  QAVP_UpdateSourceEntryState(replySource, QAVP_Reply);
  xdpudp::QueueAndWaitForLink(anchor, self, replySource);
  replySource->pAE = nullptr;
}

bool StopAsked(const DP_Anchor* anchor, const ProcessEntry* self,
               const ActionWorkerTaskEntry* worker) {
  return worker->ActionWorkerStatus == AWshutdown || self->ThreadControl == QAVP_SHUTDOWN_PROCESS ||
         Stopping(anchor);
}

}  // namespace

namespace xdpudp {

std::string LoggedActionParameter(std::string_view parameter) {
  size_t cut = parameter.size();
  if (size_t at = parameter.find("PASSWORD="); at != std::string_view::npos)
    cut = at + strlen("PASSWORD=");
  if (size_t at = parameter.find(" LOGONID="); at != std::string_view::npos && at < cut) cut = at;
  if (cut > kLoggedParameterLimit) cut = kLoggedParameterLimit;
  // Secrets the cut does not reach (PSWD=, a lower-case keyword) are masked as well.
  return MaskActionParameters(parameter.substr(0, cut));
}

bool StopActionWorkers(DP_Anchor* anchor, int64_t boundMs) {
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  for (ActionWorkerTaskEntry* w = anchor->pAW; w != nullptr; w = w->pNext) {
    w->ActionWorkerStatus = AWshutdown;
    WakeDemandTask(&w->WorkerMutex, &w->WorkerCondition);
  }
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (ActionWorkerCount(anchor) > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int ActionWorkerCount(DP_Anchor* anchor) {
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  int count = 0;
  for (ActionWorkerTaskEntry* w = anchor->pAW; w != nullptr; w = w->pNext) ++count;
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  return count;
}

}  // namespace xdpudp

int QAVP_CheckIsLocalAction(SourceEntry* source, ActionEntry* entry) {
  if (source->BuiltInSource != 0 || source->SourceType == QAVP_SOURCE_FILE ||
      NameIs(entry->ActionName, "DP_CONTROL"))
    return 1;
  bool partnerType =
      source->SourceType == QAVP_SOURCE_BASE || source->SourceType == QAVP_SOURCE_SOCK;
  if (partnerType && (source->APIacceptEnabled != 0 || source->SocketCommandEnabled != 0)) return 0;
  return 1;
}

ActionWorkerTaskEntry* QAVP_AllocateActionWorkerTask(DCHcomm* comm, int type, int logging) {
  DP_Anchor* anchor = comm != nullptr ? comm->pDPAB : nullptr;
  if (anchor == nullptr) return nullptr;
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  for (ActionWorkerTaskEntry* w = anchor->pAW; w != nullptr; w = w->pNext) {
    if (w->ActionWorkerStatus == AWidle && w->ActionWorkerType == type) {
      // An idle worker has no request (it cleared CurrentAction before going idle).
      w->ActionWorkerStatus = AWassigned;
      BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
      return w;
    }
    if (w->pNext == w) {
      RUNTIME_ERROR(workers_trace,
                    "*****Error: Action worker task @%p has invalid pNext pointer, setting it to "
                    "NULL\n",
                    static_cast<void*>(w));
      w->pNext = nullptr;
      break;
    }
  }
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);

  auto* worker =
      static_cast<ActionWorkerTaskEntry*>(QAV0_GetStorage(sizeof(ActionWorkerTaskEntry)));
  if (worker == nullptr) {
    RUNTIME_ERROR(workers_trace, "***** Unable to allocate storage for Action Worker task\n");
    return nullptr;
  }
  worker->ActionWorkerStatus = AWstarting;
  worker->ActionWorkerType = type;
  worker->EnableActionLogging = static_cast<int16_t>(logging);
  worker->pDCHcomm = comm;
  worker->pDPAB = anchor;
  QAV0_InitializeMutex(&worker->WorkerMutex);
  QAV0_InitializeCondVar(&worker->WorkerCondition);
  BSS1_InitializeLock(&worker->WorkerLock);
  QAVP_TaskRoutine routine = QAVP_ActionWorkerTask;
  if (type == QAVP_ACTION_SNMP) routine = QAVP_ActionHooksTable().SNMPWorkerTask;
  if (routine == nullptr || QAVP_CreateProcess(anchor, -1, worker, routine, 0, nullptr) == 0) {
    RUNTIME_ERROR(workers_trace, "***** Action Worker task creation failed. Errno %d\n",
                  routine == nullptr ? ENOSYS : errno);
    FreeWorker(worker);
    return nullptr;
  }
  auto startBound = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartBoundMs);
  while (worker->ActionWorkerStatus == AWstarting &&
         std::chrono::steady_clock::now() < startBound) {
    std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  bool started = worker->ActionWorkerStatus == AWidle;
  // A thread still starting frees its worker itself once it sees the stop; one that
  // failed (AWerror) is left as it is.
  if (worker->ActionWorkerStatus == AWstarting) worker->ActionWorkerStatus = AWshutdown;
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  if (!started) {
    RUNTIME_ERROR(workers_trace,
                  "***** Error during Action Worker Task initialization for AWptr @%p\n",
                  static_cast<void*>(worker));
    return nullptr;
  }
  BSS1_GetLock(&worker->WorkerLock);
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  worker->ActionWorkerStatus = AWassigned;
  ActionWorkerTaskEntry** tail = &anchor->pAW;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  *tail = worker;
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  BSS1_ReleaseLock(&worker->WorkerLock);
  return worker;
}

void QAVP_ActionWorkerTask(ProcessEntry* self) {
  auto* worker = static_cast<ActionWorkerTaskEntry*>(self->TaskParm);
  DP_Anchor* anchor = self->pDPAB;
  auto* replySource = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
  bool chained = false;
  if (replySource == nullptr) {
    SetStatus(anchor, worker, AWerror);
  } else {
    BSS1_InitializeLock(&replySource->EntryLock);
    replySource->pOwnTask = self;
    replySource->SourceState = QAVP_Action;
    BSS1_GetLock(&anchor->GlobalActionTaskLock);
    if (worker->ActionWorkerStatus == AWstarting) worker->ActionWorkerStatus = AWidle;
    BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
    // The mutex is held only while waiting for work: the provider's end takes it under
    // GlobalActionTaskLock, which the status changes of an action's handling take.
    qth::pthread_mutex_lock(&worker->WorkerMutex);
    for (;;) {
      while (worker->CurrentAction == nullptr && !StopAsked(anchor, self, worker))
        QAV0_ConditionTimedWait(&worker->WorkerCondition, &worker->WorkerMutex, kWorkWaitSeconds);
      if (worker->ActionWorkerStatus == AWshutdown || self->ThreadControl == QAVP_SHUTDOWN_PROCESS)
        break;
      if (Stopping(anchor)) {
        RUNTIME_ERROR(workers_trace, "Note: Skipping action request, DP shutdown in progress\n");
        break;
      }
      ActionEntry* entry = worker->CurrentAction;
      qth::pthread_mutex_unlock(&worker->WorkerMutex);
      SetStatus(anchor, worker, AWbusy);
      Process(anchor, worker, entry);
      Reply(anchor, self, replySource, entry);
      const bool stopping = Stopping(anchor);
      if (stopping) {
        RUNTIME_ERROR(workers_trace,
                      "Note: skipping automation server notification, %s DP shutdown is in "
                      "progress\n",
                      anchor->DPtypeName);
      } else {
        entry->ActionWorkState = 1;
        SetWorkerLink(entry, nullptr);
        worker->CurrentAction = nullptr;
        QAVP_EnqueueActionToServer(anchor, entry);
        SetStatus(anchor, worker, AWidle);
      }
      qth::pthread_mutex_lock(&worker->WorkerMutex);
      if (stopping) break;
    }
    qth::pthread_mutex_unlock(&worker->WorkerMutex);
    BSS1_DestroyLock(&replySource->EntryLock);
    QAV0_FreeStorage(&replySource);
  }
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  for (ActionWorkerTaskEntry** link = &anchor->pAW; *link != nullptr; link = &(*link)->pNext)
    if (*link == worker) {
      *link = worker->pNext;
      chained = true;
      break;
    }
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
  // A worker whose start failed is freed by its allocation unless the allocation gave up
  // waiting for it; one that was chained or given up is this thread's.
  bool mine = chained || worker->ActionWorkerStatus == AWshutdown;
  if (mine) FreeWorker(worker);
  QAVP_ReleaseProcessResources(anchor, self);
}
