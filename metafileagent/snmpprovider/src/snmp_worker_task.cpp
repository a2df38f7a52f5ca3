// The SNMP worker task: one SNMP action at a time (a SET, a network management request,
// a start or stop of MIB collection); a start that binds the worker runs the table's
// monitor on this thread for as long as the table is wanted.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "lock_hold.h"
#include "snmp_trace.h"
#include "worker_use.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/automation_server.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/snmp_set.h"
#include "xdpudp/snmp_worker.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB worker_trace = {"snmp_worker_task", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kNoInterval = 0x7FFFFFFF;
constexpr int kWorkWaitSeconds = 1;  // the stop flags are looked at this often
constexpr int kCompleteFieldCount = 5;

using Hold = xdpudp::snmp::Hold;

bool NameIs(const char* name, const char* keyword) {
  return name != nullptr && strcmp(name, keyword) == 0;
}

bool Stopping(const DP_Anchor* anchor) {
  return anchor->ShutdownInProgress != 0 || anchor->JobTermination != 0;
}

void SetStatus(DP_Anchor* anchor, ActionWorkerTaskEntry* worker, int status) {
  Hold hold(&anchor->GlobalActionTaskLock);
  if (worker->ActionWorkerStatus != AWshutdown) worker->ActionWorkerStatus = status;
}

bool StopAsked(const DP_Anchor* anchor, const ProcessEntry* self,
               const ActionWorkerTaskEntry* worker) {
  return worker->ActionWorkerStatus == AWshutdown || self->ThreadControl == QAVP_SHUTDOWN_PROCESS ||
         Stopping(anchor);
}

// A take-action command's request is answered at once and at its end.
bool FromTakeAction(const ActionEntry* action) { return action->SNMPActionFlag != 0; }

void PostReply(DP_Anchor* anchor, ProcessEntry* self, SourceEntry* replySource,
               ActionEntry* action) {
  replySource->pAE = action;
  QAVP_UpdateSourceEntryState(replySource, QAVP_Reply);
  xdpudp::QueueAndWaitForLink(anchor, self, replySource);
  replySource->pAE = nullptr;
}

// Frees the agents left in the extension with their attribute copies; the served
// table's source gets its own attribute list back first.
void FreeAgents(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension) {
  Hold interest(&anchor->GlobalNodeInterestLock);
  std::lock_guard<std::mutex> hold(extension->SNMPMonitorNodeLock);
  while (SNMPMonitorNodeEntry* entry = extension->pSMNE) {
    extension->pSMNE = entry->pNext;
    QAVP_SNMPfreeMonitorNodeEntry(anchor, nullptr, entry);
  }
}

// The worker leaves its table: first no start or stop finds it any more, then those that
// found it before finish with it (a stop's count, a start's agents would otherwise land in
// the emptied extension), then the extension is emptied. The action that bound the worker
// stays its own until it is finished: a stop that found the worker does not hand it on.
void ResetExtension(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension) {
  {
    // The interest file's writer reads what the worker serves under the interest lock,
    // the search for a serving worker under the task lock.
    Hold interest(&anchor->GlobalNodeInterestLock);
    Hold tasks(&anchor->GlobalActionTaskLock);
    extension->pSNMPmibAppl = nullptr;
    extension->pSNMPmibGroup = nullptr;
  }
  xdpudp::snmp::WaitForWorkerUses(anchor, extension);
  {
    std::lock_guard<std::mutex> hold(extension->SWKEparameterLock);
    extension->ActionInterestCount = 0;
    extension->Interval = kNoInterval;
    extension->WakeUp = 0;
  }
  FreeAgents(anchor, extension);
}

// After the action's end: the worker is free for the next one.
void ReleaseCurrentAction(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension) {
  Hold tasks(&anchor->GlobalActionTaskLock);
  extension->CurrentAction = nullptr;
  extension->LeftTable = 0;
}

// The action no longer names a worker; stops on other workers' threads read the link
// under the entry's lock.
void Unbind(ActionEntry* action) {
  Hold fields(&action->EntryLock);
  action->pAW = nullptr;
}

// The start, and the table's monitor when the start binds this worker. false when the start
// joined another worker and a stop took its end before this worker came back to it: the
// stop hands it back or releases it, and this worker leaves it alone.
bool RunStart(DP_Anchor* anchor, ActionWorkerTaskEntry* worker, ActionEntry* action) {
  int bound = 0;
  {
    // A stop may end the start as soon as it names the serving worker; the hold keeps the
    // entry from its release until this worker knows whose end it is.
    xdpudp::ActionEntryHold own = xdpudp::HoldActionEntry(action);
    bound = QAVP_SNMPstartGetProcess(anchor, action, worker);
    if (!xdpudp::TakeActionEnd(action)) return false;
  }
  if (bound == 1) QAVP_SNMPmonitorMIBtable(anchor, worker);
  return true;
}

// false when another path took the action's end (see RunStart).
bool Process(DP_Anchor* anchor, ProcessEntry* self, ActionWorkerTaskEntry* worker,
             SourceEntry* replySource, ActionEntry* action) {
  if (action->ActionFieldCount < kCompleteFieldCount) {
    action->ActionStatus = 3;
    SNMP_ERROR(worker_trace, "***** not all required action fields received. Action failed\n");
    return true;
  }
  if (action->ActionStatus != 0) return true;
  if (NameIs(action->ActionName, "SNMPSET")) {
    QAVP_SNMPsetAction(anchor, action, worker);
  } else if (NameIs(action->ActionName, "SNMPMANAGE")) {
    NetManageRequest* request = action->pNetManageRequest;
    action->pNetManageRequest = nullptr;
    const int32_t mode = request != nullptr ? request->Mode : -1;
    if (QAVP_EnqueueNetManageToServer(anchor, request) == 1) {
      action->ActionStatus = 0;
      if (mode == QAVP_NET_MANAGE_START) QAVP_SetActionResultText(action, 22);
      if (mode == QAVP_NET_MANAGE_STOP) QAVP_SetActionResultText(action, 23);
    } else {
      QAV0_FreeStorage(&request);
      action->ActionStatus = 4;
    }
    action->ActionWorkState = 1;
  } else if (NameIs(action->ActionName, "SNMPSTARTGET")) {
    if (FromTakeAction(action)) {
      action->ActionStatus = 0;
      QAVP_SetActionResultText(action, 20);
      PostReply(anchor, self, replySource, action);
    }
    if (!RunStart(anchor, worker, action)) return false;
    if (!Stopping(anchor)) {
      action->ActionWorkState = 1;
      action->ActionStatus = 0;
    }
  } else if (NameIs(action->ActionName, "SNMPSTOPGET")) {
    action->ActionStatus = 0;
    if (FromTakeAction(action)) {
      QAVP_SNMPstopGetSpecial(anchor, action);
      if (action->ActionStatus == 0) QAVP_SetActionResultText(action, 21);
    } else {
      QAVP_SNMPstopGetProcess(anchor, action);
    }
    action->ActionWorkState = 1;
  } else {
    action->ActionStatus = 3;
    SNMP_ERROR(worker_trace, "***** unrecognized SNMP action request <%s>\n",
               action->ActionName != nullptr ? action->ActionName : "");
  }
  return true;
}

// The end of one action: a collector's request is answered and handed back to the
// automation server, an automatic start is released. false when the worker must end.
bool Finish(DP_Anchor* anchor, ProcessEntry* self, ActionWorkerTaskEntry* worker,
            SourceEntry* replySource, ActionEntry* action) {
  worker->CurrentAction = nullptr;
  if (action->ActionStatus == 0 && action->ActionWorkState == 0) return true;
  if (!NameIs(action->ActionOwner, "SNMPAUTOINIT")) {
    if (FromTakeAction(action)) PostReply(anchor, self, replySource, action);
    action->ActionWorkState = 1;
    Unbind(action);
    return QAVP_EnqueueActionToServer(anchor, action) != 0;
  }
  Unbind(action);
  {
    // A stop's agent delete reads the list under GlobalActionLock.
    Hold actions(&anchor->GlobalActionLock);
    QAVP_FreeMonitorAgentNameList(action->pSNMPGetTargetAgentNameList);
    action->pSNMPGetTargetAgentNameList = nullptr;
  }
  QAVP_ReleaseActionEntry(action);
  return true;
}

void Unchain(DP_Anchor* anchor, ActionWorkerTaskEntry* worker, bool* chained) {
  Hold hold(&anchor->GlobalActionTaskLock);
  for (ActionWorkerTaskEntry** link = &anchor->pAW; *link != nullptr; link = &(*link)->pNext)
    if (*link == worker) {
      *link = worker->pNext;
      *chained = true;
      return;
    }
}

}  // namespace

void QAVP_SNMPWorkerTask(ProcessEntry* self) {
  auto* worker = static_cast<ActionWorkerTaskEntry*>(self->TaskParm);
  DP_Anchor* anchor = self->pDPAB;
  auto* extension = new (std::nothrow) SNMPWorkerTaskExtension;
  auto* replySource = static_cast<SourceEntry*>(QAV0_GetStorage(sizeof(SourceEntry)));
  if (extension == nullptr || replySource == nullptr) {
    SNMP_ERROR(worker_trace, "***Error: Unable to allocate SNMPWorkerTaskExtension for length %d\n",
               static_cast<int>(sizeof(SNMPWorkerTaskExtension)));
    delete extension;
    QAV0_FreeStorage(&replySource);
    SetStatus(anchor, worker, AWerror);
    bool chained = false;
    Unchain(anchor, worker, &chained);
    QAVP_ReleaseProcessResources(anchor, self);
    return;
  }
  BSS1_InitializeLock(&replySource->EntryLock);
  replySource->pOwnTask = self;
  replySource->SourceState = QAVP_Action;
  extension->Interval = kNoInterval;
  const char* hide = QAV0_GetEnv("QAVP_SNMP_HIDE_COMMUNITY", nullptr);
  extension->HideCommunity = hide != nullptr && (hide[0] == 'N' || hide[0] == 'n') ? 0 : 1;
  extension->ChangeFlag = 1;

  // The extension is looked up under GlobalActionTaskLock; the provider's end takes the
  // worker's mutex under that lock, so the mutex is taken after it.
  {
    Hold hold(&anchor->GlobalActionTaskLock);
    worker->pWorkerTaskExtension = extension;
    if (worker->ActionWorkerStatus == AWstarting) worker->ActionWorkerStatus = AWidle;
  }
  qth::pthread_mutex_lock(&worker->WorkerMutex);
  while (!StopAsked(anchor, self, worker)) {
    while (worker->CurrentAction == nullptr && !StopAsked(anchor, self, worker))
      QAV0_ConditionTimedWait(&worker->WorkerCondition, &worker->WorkerMutex, kWorkWaitSeconds);
    if (StopAsked(anchor, self, worker)) break;
    ActionEntry* action = worker->CurrentAction;
    // The mutex is held only while waiting for work: the provider's end takes it under
    // GlobalActionTaskLock, which the action's handling takes.
    qth::pthread_mutex_unlock(&worker->WorkerMutex);
    SetStatus(anchor, worker, AWbusy);
    const bool own = Process(anchor, self, worker, replySource, action);
    const bool told = worker->ActionWorkerStatus == AWshutdown;
    ResetExtension(anchor, extension);
    bool goOn = !told && !Stopping(anchor);
    if (!own) {
      worker->CurrentAction = nullptr;
    } else if (goOn) {
      goOn = Finish(anchor, self, worker, replySource, action);
    } else {
      worker->CurrentAction = nullptr;
      if (!Stopping(anchor)) Finish(anchor, self, worker, replySource, action);
    }
    ReleaseCurrentAction(anchor, extension);
    if (goOn) SetStatus(anchor, worker, AWidle);
    qth::pthread_mutex_lock(&worker->WorkerMutex);
    if (!goOn) break;
  }

  // The provider's end takes the worker's mutex under GlobalActionTaskLock: the mutex
  // goes first.
  qth::pthread_mutex_unlock(&worker->WorkerMutex);
  {
    Hold hold(&anchor->GlobalActionTaskLock);
    worker->pWorkerTaskExtension = nullptr;
  }
  bool chained = false;
  Unchain(anchor, worker, &chained);
  // Out of the chain no start or stop finds the worker any more; those that found it
  // before finish with it first.
  xdpudp::snmp::WaitForWorkerUses(anchor, extension);
  FreeAgents(anchor, extension);
  QAV0_FreeStorage(&extension->ActionInfo);
  delete extension;
  BSS1_DestroyLock(&replySource->EntryLock);
  QAV0_FreeStorage(&replySource);
  // A worker chained or given up by its allocation is this thread's to free.
  if (chained || worker->ActionWorkerStatus == AWshutdown) {
    qth::pthread_cond_destroy(&worker->WorkerCondition);
    qth::pthread_mutex_destroy(&worker->WorkerMutex);
    BSS1_DestroyLock(&worker->WorkerLock);
    QAV0_FreeStorage(&worker);
  }
  SNMP_NOTE(worker_trace, ">>>>> Action Worker Task process ended. Thread: %X\n",
            static_cast<unsigned>(self->ThreadID));
  QAVP_ReleaseProcessResources(anchor, self);
}
