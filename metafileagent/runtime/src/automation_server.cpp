// The automation server: dispatch of action requests to the workers.
#include "xdpudp/automation_server.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "runtime_settings.h"
#include "runtime_trace.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_hooks.h"
#include "xdpudp/action_replies.h"
#include "xdpudp/action_workers.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB automation_trace = {"automation_server", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kActionServerLogMessage = 59;
constexpr int64_t kWorkerStopBoundMs = xdpudp::kTaskEndBoundSeconds * 1000;

// The server's own state, the TaskParm of its process entry; its work queue is guarded
// by the entry's IOqueueLock.
struct AutomationServerState {
  ActionEntry* pWorkQueue = nullptr;  // through pNextQueue
  int EnableActionLogging = 1;
  bool LoggingSettingOff = false;
  time_t LastActionTime = 0;
  time_t CurrentActionTime = 0;
};

bool TimeToEnd(DP_Anchor* anchor, ProcessEntry* self) {
  return self->ThreadControl == QAVP_SHUTDOWN_PROCESS || anchor->ShutdownInProgress != 0 ||
         anchor->JobTermination != 0;
}

bool NameIs(const char* name, const char* keyword) {
  return name != nullptr && strcmp(name, keyword) == 0;
}

void AppendChain(ActionEntry** head, ActionEntry* chain) {
  while (*head != nullptr) head = &(*head)->pNextQueue;
  *head = chain;
}

void SetWorkersLogging(DP_Anchor* anchor, int enabled) {
  BSS1_GetLock(&anchor->GlobalActionTaskLock);
  for (ActionWorkerTaskEntry* w = anchor->pAW; w != nullptr; w = w->pNext)
    w->EnableActionLogging = static_cast<int16_t>(enabled);
  BSS1_ReleaseLock(&anchor->GlobalActionTaskLock);
}

// Why a request is released without being run, or null when it goes to a worker.
const char* ReleaseReason(DP_Anchor* anchor, ActionEntry* entry) {
  if (entry->ActionWorkState != 0) {
    if (entry->ActionWorkState != 1)
      RUNTIME_ERROR(automation_trace,
                    "***** invalid action work state %d for ActionEntry @%p, Action ignored\n",
                    entry->ActionWorkState, static_cast<void*>(entry));
    return "done";
  }
  if (QAVP_CheckDuplicateActiveAction(anchor, entry) == 1) return "duplicate";
  if (anchor->DPtype != QAVP_DP_SNMP && NameIs(entry->ActionName, "SNMP")) return "type";
  if (anchor->DPtype != QAVP_DP_HTTP && NameIs(entry->ActionName, "DP_CONFIG") &&
      entry->ActionParm != nullptr && entry->ActionParm[0] != '\0' &&
      (strstr(entry->ActionParm, "URLADD") != nullptr ||
       strstr(entry->ActionParm, "URLREMOVE") != nullptr))
    return "type";
  return nullptr;
}

// Gives the entry to a worker of its type; false (the request answered with status 4)
// when none can be had.
bool AssignToWorker(DP_Anchor* anchor, AutomationServerState& state, ActionEntry* entry) {
  if (anchor->DPtype == QAVP_DP_SNMP) {
    if (const auto check = QAVP_ActionHooksTable().CheckSNMPtakeAction; check != nullptr)
      check(anchor, entry);
  }
  int adjusted = xdpudp::AdjustedActionLogging(state.EnableActionLogging, state.LastActionTime,
                                               state.CurrentActionTime, entry->ActionName,
                                               state.LoggingSettingOff);
  if (adjusted != state.EnableActionLogging) {
    SetWorkersLogging(anchor, adjusted);
    state.EnableActionLogging = adjusted;
  }
  DCHcomm* comm = anchor->CommHandle;
  ActionWorkerTaskEntry* worker =
      QAVP_AllocateActionWorkerTask(comm, entry->ActionType, state.EnableActionLogging);
  if (worker == nullptr) {
    entry->ActionStatus = 4;
    int32_t id = entry->ActionID;
    int32_t status = entry->ActionStatus;
    if (comm != nullptr) QAVP_SendProvideActionStatus(comm, &id, &status, 1);
    return false;
  }
  qth::pthread_mutex_lock(&worker->WorkerMutex);
  worker->CurrentAction = entry;
  qth::pthread_cond_signal(&worker->WorkerCondition);
  qth::pthread_mutex_unlock(&worker->WorkerMutex);
  return true;
}

void Dispatch(DP_Anchor* anchor, AutomationServerState& state, ActionEntry* chain) {
  while (chain != nullptr) {
    ActionEntry* entry = chain;
    chain = entry->pNextQueue;
    entry->pNextQueue = nullptr;
    const char* reason = ReleaseReason(anchor, entry);
    bool release = reason != nullptr;
    if (!release) release = !AssignToWorker(anchor, state, entry);
    if (release) QAVP_ReleaseActionEntry(entry);
  }
}

// The whole work queue. The anchor's queue was taken over at start and gets nothing
// while the server runs, so it is not looked at here (its lock is never taken under the
// task mutex, which producers take inside it).
ActionEntry* TakeWork(ProcessEntry* self, AutomationServerState& state) {
  BSS1_GetLock(&self->IOqueueLock);
  ActionEntry* chain = state.pWorkQueue;
  state.pWorkQueue = nullptr;
  BSS1_ReleaseLock(&self->IOqueueLock);
  return chain;
}

// The start-up configuration is awaited, except by POST and HTTP providers; a stop ends
// the wait.
bool AwaitStartupConfiguration(DP_Anchor* anchor, ProcessEntry* self) {
  if (anchor->DPtype == QAVP_DP_POST || anchor->DPtype == QAVP_DP_HTTP) return true;
  while (anchor->StartupConfigProcessed == 0) {
    if (TimeToEnd(anchor, self)) return false;
    // In short steps, so that a stop is seen at once; the check is once a second.
    for (int step = 0; step < 10 && !TimeToEnd(anchor, self); ++step)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

void EndServer(DP_Anchor* anchor, ProcessEntry* self, AutomationServerState* state) {
  BSS1_GetLock(&anchor->GlobalAutomationLock);
  anchor->pAutomationPE = nullptr;
  // Requests queued after the last pass go back to the anchor's queue; they stay on pXE.
  BSS1_GetLock(&self->IOqueueLock);
  ActionEntry* left = state->pWorkQueue;
  state->pWorkQueue = nullptr;
  BSS1_ReleaseLock(&self->IOqueueLock);
  if (left != nullptr) AppendChain(&anchor->pAutomationQueue, left);
  BSS1_ReleaseLock(&anchor->GlobalAutomationLock);
  // The workers go first: none may still touch an entry when the entries are freed.
  if (xdpudp::StopActionWorkers(anchor, kWorkerStopBoundMs))
    xdpudp::FreeActionEntries(anchor);
  else
    RUNTIME_ERROR(automation_trace,
                  "***** %d action workers of %s DP did not end in time, action entries kept\n",
                  xdpudp::ActionWorkerCount(anchor), anchor->DPtypeName);
  delete state;
  self->TaskParm = nullptr;
  QAVP_ReleaseProcessResources(anchor, self);
}

}  // namespace

namespace xdpudp {

int AdjustedActionLogging(int enabled, time_t lastActionTime, time_t currentActionTime,
                          const char* actionName, bool loggingSettingOff) {
  time_t delta =
      lastActionTime != 0 && currentActionTime != 0 ? currentActionTime - lastActionTime : -1;
  bool rule = NameIs(actionName, "RULESTART") || NameIs(actionName, "RULESTOP");
  if (enabled == 1 && delta >= 0 && delta < kLoggingOffSeconds && !rule) return 0;
  if (enabled == 0 && delta > kLoggingOnSeconds && !loggingSettingOff) return 1;
  return enabled;
}

bool StartAutomationServer(DP_Anchor* anchor) {
  auto* state = new AutomationServerState();
  ProcessEntry* entry = nullptr;
  if (QAVP_CreateProcess(anchor, -1, state, QAVP_AutomationServer, 0, &entry) == 0) {
    delete state;
    return false;
  }
  return true;
}

}  // namespace xdpudp

int QAVP_EnqueueActionToServer(DP_Anchor* anchor, ActionEntry* entry) {
  entry->pNextQueue = nullptr;
  // The anchor's lock keeps the server's entry from going while a request is appended
  // and the server woken.
  BSS1_GetLock(&anchor->GlobalAutomationLock);
  ProcessEntry* server = anchor->pAutomationPE;
  if (server == nullptr) {
    AppendChain(&anchor->pAutomationQueue, entry);
    BSS1_ReleaseLock(&anchor->GlobalAutomationLock);
    return 1;
  }
  auto* state = static_cast<AutomationServerState*>(server->TaskParm);
  BSS1_GetLock(&server->IOqueueLock);
  AppendChain(&state->pWorkQueue, entry);
  BSS1_ReleaseLock(&server->IOqueueLock);
  qth::pthread_mutex_lock(&server->TaskMutex);
  qth::pthread_cond_signal(&server->TaskCondition);
  qth::pthread_mutex_unlock(&server->TaskMutex);
  BSS1_ReleaseLock(&anchor->GlobalAutomationLock);
  return 1;
}

void QAVP_AutomationServer(ProcessEntry* self) {
  DP_Anchor* anchor = self->pDPAB;
  auto* state = static_cast<AutomationServerState*>(self->TaskParm);
  if (!AwaitStartupConfiguration(anchor, self)) {
    EndServer(anchor, self, state);
    return;
  }
  if (xdpudp::SettingBeginsWith(xdpudp::settings::kActionLogging, 'N')) {
    state->EnableActionLogging = 0;
    state->LoggingSettingOff = true;
    RUNTIME_ERROR(automation_trace,
                  "Disabled logging of automation activity per QAVP_ACTION_LOGGING=N\n");
  }
  QAVP_SendDPlogMessage5(anchor, kActionServerLogMessage, anchor->DPtypeName, nullptr, nullptr,
                         nullptr, nullptr);
  BSS1_GetLock(&anchor->GlobalAutomationLock);
  state->pWorkQueue = anchor->pAutomationQueue;
  anchor->pAutomationQueue = nullptr;
  anchor->pAutomationPE = self;
  BSS1_ReleaseLock(&anchor->GlobalAutomationLock);
  if (anchor->DPtype == QAVP_DP_SNMP) {
    if (const auto autoStart = QAVP_ActionHooksTable().DoAutoStartMIBmonitorTasks;
        autoStart != nullptr)
      autoStart(anchor, nullptr);
  }
  qth::pthread_mutex_lock(&self->TaskMutex);
  while (!TimeToEnd(anchor, self)) {
    ActionEntry* chain = TakeWork(self, *state);
    Dispatch(anchor, *state, chain);
    state->LastActionTime = xdpudp::ClockSeconds();
    // Producers signal under this mutex after appending, so a request queued while the
    // server dispatched is seen here before it waits.
    BSS1_GetLock(&self->IOqueueLock);
    bool more = state->pWorkQueue != nullptr;
    BSS1_ReleaseLock(&self->IOqueueLock);
    if (!more && !TimeToEnd(anchor, self))
      qth::pthread_cond_wait(&self->TaskCondition, &self->TaskMutex);
    state->CurrentActionTime = xdpudp::ClockSeconds();
  }
  qth::pthread_mutex_unlock(&self->TaskMutex);
  EndServer(anchor, self, state);
}
