// Deletion of a running application: its workers stopped, its socket and API sources
// taken offline, its tables taken out of internal routing, then its release.
#include <cstring>
#include <ctime>

#include "model_support.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/addresses.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB delete_trace = {"delete_application", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kWaitStepMilliseconds = 5;
constexpr int kWaitTraceSteps = 2000;  // a line every ten seconds of waiting

void Signal(qth::pthread_mutex_t* mutex, qth::pthread_cond_t* condition) {
  qth::pthread_mutex_lock(mutex);
  qth::pthread_cond_signal(condition);
  qth::pthread_mutex_unlock(mutex);
}

// Which of a block's two pairs wakes its task.
template <typename Block>
void WakeBlock(Block* block, bool onDemand) {
  if (block == nullptr) return;
  if (onDemand)
    Signal(&block->ActionWaitSignalMutex, &block->ActionWaitSignalCondition);
  else
    Signal(&block->IntervalWaitMutex, &block->IntervalWaitCondition);
}

// Asks the worker of the source to end. The source's EntryLock is held meanwhile, so the
// worker, which gives the source up under that lock before freeing its entry, cannot free
// it under our hands. The entry asked, or null.
ProcessEntry* AskWorkerToEnd(SourceEntry* source) {
  xdpudp::LockHold hold(&source->EntryLock);
  ProcessEntry* entry = source->pOwnTask;
  if (entry == nullptr) return nullptr;
  char type = source->SourceType;
  if (type == 'F' || type == 'O' || type == 'P') {
    qth::pthread_mutex_lock(&entry->TaskMutex);
    entry->ThreadControl = QAVP_SHUTDOWN_PROCESS;
    qth::pthread_cond_signal(&entry->TaskCondition);
    qth::pthread_mutex_unlock(&entry->TaskMutex);
  }
  bool onDemand = source->demandReportOption != 0;
  if (type == 'F' && source->WaitFileHandle != 0 && source->WaitFileHandle != -1) {
    int handle = source->WaitFileHandle;
    source->WaitFileHandle = 0;
    int rc = QAVP_CloseChangeNotification(handle);
    if (rc == 0)
      MODEL_ERROR(
          delete_trace,
          "FindCloseChangeNotification failed for WaitFileHandle @%p for SEptr @%p, rc: %d\n",
          reinterpret_cast<void*>(static_cast<intptr_t>(handle)), static_cast<void*>(source), rc);
  } else if (type == 'O') {
    WakeBlock(source->ODBCmonitorEntry, onDemand);
  } else if (type == 'P') {
    WakeBlock(source->ScriptMonitorEntry, onDemand);
  } else if (type == 'N') {
    if (ActionWorkerTaskEntry* task = source->pActionWorkerTask) {
      BSS1_GetLock(&task->WorkerLock);
      task->ActionWorkerStatus = QAVP_ACTION_WORKER_SHUTDOWN;
      BSS1_ReleaseLock(&task->WorkerLock);
      Signal(&task->WorkerMutex, &task->WorkerCondition);
    } else {
      MODEL_ERROR(delete_trace, "***Error: No ActionWorkerTaskEntry for SEptr @%p\n",
                  static_cast<void*>(source));
    }
  }
  return entry;
}

// Until the worker has given the source up.
void WaitForWorkerEnd(SourceEntry* source, ProcessEntry* entry) {
  for (int step = 1;; ++step) {
    {
      xdpudp::LockHold hold(&source->EntryLock);
      if (source->pOwnTask != entry) return;
    }
    if (step % kWaitTraceSteps == 0)
      MODEL_ERROR(delete_trace, "Still waiting for the worker @%p of SEptr @%p to end\n",
                  static_cast<void*>(entry), static_cast<void*>(source));
    struct timespec pause = {0, kWaitStepMilliseconds * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

void StopWorker(SourceEntry* source) {
  if (source->SourceType == 'P' && source->ScriptStopped != 0) return;
  ProcessEntry* entry = AskWorkerToEnd(source);
  if (entry != nullptr) WaitForWorkerEnd(source, entry);
}

bool ShouldGoOffline(SourceEntry* source) {
  if (QAVP_CheckSourceState(source, QAVP_Active) || QAVP_CheckSourceState(source, QAVP_Input) ||
      QAVP_CheckSourceState(source, QAVP_Output))
    return true;
  return QAVP_CheckSourceState(source, QAVP_Ready) && source->DataExpireTime > time(nullptr);
}

void TakeSocketSourceOffline(DP_Anchor* anchor, SourceEntry* source, ProcessEntry* own) {
  IOEntry* io = source->pIOEntry;
  if (io != nullptr) {
    io->FlowEnable = 0;
    io->InitialSockInput = 1;
  }
  if (anchor->DPtype == QAVP_DP_SOCK || anchor->DPtype == QAVP_DP_ASFS)
    QAVP_SendSelectInterrupt(anchor, anchor->DPtype, "*DP*SOCKET*SELECT*DELETE*INTERRUPT*");
  // A UDP session receives on the server's listening socket, which stays open for the
  // other partners; only a TCP session's own connection is closed.
  if (io != nullptr && io->sock != 0) {
    if (io->TCPconnection != 0) QAV0_CloseTheSocket(static_cast<int>(io->sock));
    io->sock = 0;
    io->TCPconnection = 0;
  }
  if (!ShouldGoOffline(source)) return;
  ProcessEntry* entry = own;
  bool statLock = entry == nullptr;
  if (statLock) {
    BSS1_GetLock(&anchor->GlobalStatPELock);
    entry = anchor->pStatPE;
  }
  if (anchor->DPtype == QAVP_DP_POST && entry != nullptr) {
    qth::pthread_mutex_lock(&entry->TaskMutex);
    entry->ThreadControl = QAVP_SHUTDOWN_PROCESS;
    qth::pthread_cond_signal(&entry->TaskCondition);
    qth::pthread_mutex_unlock(&entry->TaskMutex);
  }
  ProcessEntry* previous = source->pOwnTask;
  source->pOwnTask = entry;
  source->DataExpireTime = time(nullptr);
  QAVP_UpdateSourceEntryState(source, QAVP_Inactive);
  if (anchor->DPtype != QAVP_DP_POST) QAVP_ProcessSockRequestByState(anchor, entry, io, 0, nullptr);
  source->pOwnTask = previous;
  if (statLock) BSS1_ReleaseLock(&anchor->GlobalStatPELock);
}

}  // namespace

void QAVP_DeleteExistingApplication(DP_Anchor* anchor, ApplicationEntry* application) {
  if (anchor == nullptr || application == nullptr) return;
  BSS1_GetLock(&application->EntryLock);
  application->DeleteInProgress = 1;
  BSS1_GetLock(&application->ApplTableLock);
  ProcessEntry* own = nullptr;
  bool ownLooked = false;
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
    xdpudp::LockHold tableHold(&table->EntryLock);
    SourceEntry* next = nullptr;
    for (SourceEntry* source = table->pSE; source != nullptr; source = next) {
      char type;
      {
        xdpudp::LockHold hold(&source->EntryLock);
        next = source->pNext;
        type = source->SourceType;
      }
      switch (type) {
        case 'F':
        case 'O':
        case 'P':
        case 'N':
          StopWorker(source);
          break;
        case 'S':
        case 'B':
          if (!ownLooked) {
            own = QAVP_LocateOwnProcessEntry(anchor);
            ownLooked = true;
          }
          TakeSocketSourceOffline(anchor, source, own);
          break;
        default:
          break;
      }
    }
    xdpudp::LeaveInternalRouting(anchor, table);
  }
  BSS1_ReleaseLock(&application->ApplTableLock);
  if (application->SNMPappl != 0 && anchor->DPtype == QAVP_DP_SNMP)
    QAVP_SNMPapplOffline(anchor, application);
  BSS1_ReleaseLock(&application->EntryLock);
  QAVP_SendDPlogMessage(anchor, 10, application->ApplName, nullptr, nullptr, nullptr, nullptr);
  MODEL_ERROR(delete_trace, "Releasing %s DP application resources for <%s>\n",
              QAVP_DPtypeName(anchor->DPtype), application->ApplName);
  QAVP_ReleaseApplResources(anchor, application, 0);
}
