// Process entries of a provider's threads.
#include "xdpudp/process_entry.h"

#include <cerrno>

#include "qfn/ras1.h"
#include "xdpudp/anchor.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB process_trace = {"process_entry", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

}  // namespace

ProcessEntry* QAVP_InitializeProcessEntry(DP_Anchor* anchor) {
  auto* entry = static_cast<ProcessEntry*>(QAV0_GetStorage(sizeof(ProcessEntry)));
  if (entry == nullptr) {
    RAS1_Printf(&process_trace, __LINE__, "***** Unable to obtain storage for process entry\n");
    return nullptr;
  }
  entry->pDPAB = anchor;
  QAV0_InitializeMutex(&entry->TaskMutex);
  QAV0_InitializeCondVar(&entry->TaskCondition);
  BSS1_InitializeLock(&entry->IOqueueLock);
  BSS1_InitializeLock(&entry->TerminationLock);
  return entry;
}

void* QAVP_Task(void* argument) {
  auto* entry = static_cast<ProcessEntry*>(argument);
  entry->ThreadID = BSS1_ThreadID();
  entry->TaskRoutine(entry);
  return nullptr;
}

int QAVP_CreateProcess(DP_Anchor* anchor, int taskType, void* parm, QAVP_TaskRoutine routine,
                       int lockFirst, ProcessEntry** entryOut) {
  if (entryOut != nullptr) *entryOut = nullptr;
  ProcessEntry* entry = QAVP_InitializeProcessEntry(anchor);
  if (entry == nullptr) return 0;
  entry->TaskDPtype = static_cast<int16_t>(taskType);
  entry->TaskRoutine = routine;
  entry->TaskParm = parm;

  BSS1_GetLock(&anchor->GlobalProcessLock);
  ProcessEntry** tail = &anchor->pFirstPE;
  while (*tail != nullptr) tail = &(*tail)->pNext;
  *tail = entry;
  // Counted before the thread runs: a routine may release its entry at once, and the
  // release lowers the count.
  ++anchor->ProcessCount;
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);

  if (lockFirst != 0) qth::pthread_mutex_lock(&entry->TaskMutex);
  qth::pthread_t thread = 0;
  if (routine == nullptr || QAV0_CreateThread(&QAVP_Task, entry, 1, &thread) != 0) {
    RAS1_Printf(&process_trace, __LINE__, "***** unable to create process, errno: %d\n", errno);
    if (lockFirst != 0) qth::pthread_mutex_unlock(&entry->TaskMutex);
    QAVP_ReleaseProcessResources(anchor, entry);
    return 0;
  }
  if (entryOut != nullptr) *entryOut = entry;
  return 1;
}

ProcessEntry* QAVP_LocateOwnProcessEntry(DP_Anchor* anchor) {
  if (anchor == nullptr) return nullptr;
  uint32_t self = BSS1_ThreadID();
  BSS1_GetLock(&anchor->GlobalProcessLock);
  ProcessEntry* entry = anchor->pFirstPE;
  while (entry != nullptr && entry->ThreadID != self) entry = entry->pNext;
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  return entry;
}

void QAVP_ReleaseProcessResources(DP_Anchor* anchor, ProcessEntry* entry) {
  if (entry == nullptr) {
    RAS1_Printf(&process_trace, __LINE__, "ProcessEntry parameter is null, nothing to release\n");
    return;
  }
  if (anchor != nullptr && entry == anchor->pStatPE)
    RAS1_Printf(&process_trace, __LINE__, "Freeing StatPE @%p for %s DP\n",
                static_cast<void*>(entry), QAVP_DPtypeName(anchor->DPtype));
  if (anchor != nullptr) BSS1_GetLock(&anchor->GlobalProcessLock);
  if (anchor != nullptr) {
    for (ProcessEntry** link = &anchor->pFirstPE; *link != nullptr; link = &(*link)->pNext) {
      if (*link == entry) {
        *link = entry->pNext;
        break;
      }
    }
  }
  qth::pthread_mutex_destroy(&entry->TaskMutex);
  qth::pthread_cond_destroy(&entry->TaskCondition);
  BSS1_DestroyLock(&entry->IOqueueLock);
  if (entry->SignalLockActive != 0) BSS1_DestroyLock(&entry->SignalLock);
  BSS1_DestroyLock(&entry->TerminationLock);
  QAV0_FreeStorage(&entry);
  if (anchor != nullptr) {
    --anchor->ProcessCount;
    BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  }
}
