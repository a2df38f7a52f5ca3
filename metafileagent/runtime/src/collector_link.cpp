// The data-collector link task: its communication handle, its work loop over the
// sources queued to it, and the completion that wakes each source's owner.
#include "xdpudp/collector_link.h"

#include <unistd.h>

#include <chrono>
#include <new>
#include <thread>

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/dch_transport.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/storage.h"

namespace {

RAS1_EPB link_trace = {"collector_link", __FILE__, "XDPUDP", 0, 0};

// Waits on the link's condition while its queue is empty and the provider runs.
void WaitForWork(ProcessEntry* entry) {
  DP_Anchor* anchor = entry->pDPAB;
  qth::pthread_mutex_lock(&entry->TaskMutex);
  for (;;) {
    BSS1_GetLock(&entry->IOqueueLock);
    bool empty = entry->pIOqueue == nullptr;
    BSS1_ReleaseLock(&entry->IOqueueLock);
    if (!empty || anchor->ShutdownInProgress != 0 || entry->ThreadControl == QAVP_SHUTDOWN_PROCESS)
      break;
    qth::pthread_cond_wait(&entry->TaskCondition, &entry->TaskMutex);
  }
  qth::pthread_mutex_unlock(&entry->TaskMutex);
}

SourceEntry* TakeQueue(ProcessEntry* entry) {
  BSS1_GetLock(&entry->IOqueueLock);
  SourceEntry* chain = entry->pIOqueue;
  entry->pIOqueue = nullptr;
  BSS1_ReleaseLock(&entry->IOqueueLock);
  return chain;
}

// The request of the source's state. The collector requests of each state are made by
// the link's state steps; a state the link does not serve is traced and completed
// unchanged, so that its owner is still woken.
void Dispatch(DP_Anchor* anchor, SourceEntry* source) {
  int state = source->SourceState;
  switch (state) {
    case QAVP_Initial:
    case QAVP_Active:
    case QAVP_Input:
    case QAVP_Action:
      RUNTIME_ERROR(link_trace, "*** Logic error. Source @%p in %s state, ignored\n",
                    static_cast<void*>(source), QAVP_SourceStateName(state));
      return;
    case QAVP_Register:
    case QAVP_Ready:
    case QAVP_Output:
    case QAVP_Reply:
    case QAVP_Inactive:
    case QAVP_Unregister:
    case QAVP_ReportReply:
    case QAVP_DemandReport:
    case QAVP_ClearPriorDataState:
      RUNTIME_ERROR(link_trace, "%s DP link: no request for source @%p in %s state yet\n",
                    anchor->DPtypeName, static_cast<void*>(source), QAVP_SourceStateName(state));
      return;
    case QAVP_DemandReportResult:
      return;
    default:
      RUNTIME_ERROR(link_trace, "*** Invalid source state %d for source @%p, ignored\n", state,
                    static_cast<void*>(source));
      return;
  }
}

// Completes the source and wakes the task that queued it; the next source of the chain.
SourceEntry* Complete(ProcessEntry* entry, SourceEntry* source, ProcessEntry* owner) {
  BSS1_GetLock(&entry->IOqueueLock);
  SourceEntry* next = source->pNextIO;
  source->pNextIO = nullptr;
  source->QueuedToDCH = 0;  // last: a waiter that sees it sees the source completed
  BSS1_ReleaseLock(&entry->IOqueueLock);
  BSS1_ReleaseLock(&source->EntryLock);
  if (owner != nullptr) {
    qth::pthread_mutex_lock(&owner->TaskMutex);
    qth::pthread_cond_signal(&owner->TaskCondition);
    qth::pthread_mutex_unlock(&owner->TaskMutex);
  }
  return next;
}

void ProcessChain(ProcessEntry* entry, SourceEntry* source) {
  DP_Anchor* anchor = entry->pDPAB;
  while (source != nullptr) {
    BSS1_GetLock(&source->EntryLock);
    ProcessEntry* owner = source->pOwnTask;
    Dispatch(anchor, source);
    source = Complete(entry, source, owner);
  }
}

bool QueueEmpty(ProcessEntry* entry) {
  BSS1_GetLock(&entry->IOqueueLock);
  bool empty = entry->pIOqueue == nullptr;
  BSS1_ReleaseLock(&entry->IOqueueLock);
  return empty;
}

int LiveTasks(DP_Anchor* anchor) {
  BSS1_GetLock(&anchor->GlobalProcessLock);
  int count = anchor->ProcessCount;
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  return count;
}

// The handle's locks, and the link's hold of its signal mutex for its whole life.
void OpenHandle(DCHcomm* comm, ProcessEntry* entry) {
  QAV0_InitializeMutex(&comm->ReceiveTaskMutex);
  QAV0_InitializeMutex(&comm->DCHClientSignalMutex);
  QAV0_InitializeCondVar(&comm->DCHClientSignalCondition);
  BSS1_InitializeLock(&comm->HandleLock);
  qth::pthread_mutex_lock(&comm->DCHClientSignalMutex);
  BSS1_InitializeLock(&entry->SignalLock);
  entry->SignalLockActive = 1;
}

// Waits for the receive task's end before the handle's locks go.
void CloseHandle(DCHcomm* comm) {
  BSS1_GetLock(&comm->HandleLock);
  if (comm->socket > 0) close(comm->socket);
  comm->socket = 0;
  BSS1_ReleaseLock(&comm->HandleLock);
  qth::pthread_mutex_unlock(&comm->DCHClientSignalMutex);
  qth::pthread_mutex_lock(&comm->ReceiveTaskMutex);
  qth::pthread_mutex_unlock(&comm->ReceiveTaskMutex);
  qth::pthread_mutex_destroy(&comm->ReceiveTaskMutex);
  qth::pthread_mutex_destroy(&comm->DCHClientSignalMutex);
  qth::pthread_cond_destroy(&comm->DCHClientSignalCondition);
  BSS1_DestroyLock(&comm->HandleLock);
}

}  // namespace

void QAVP_DCHclientRoutine(ProcessEntry* entry) {
  DP_Anchor* anchor = entry->pDPAB;
  auto* comm = static_cast<DCHcomm*>(entry->TaskParm);
  comm->pDPAB = anchor;
  OpenHandle(comm, entry);
  const QAVP_DCHtransport* transport = anchor->pDCHtransport;
  if (transport == nullptr || transport->WaitDCHcomeOnline == nullptr ||
      transport->WaitDCHcomeOnline(comm) == 0) {
    RUNTIME_ERROR(link_trace, "****Error: the %s DP link to the data collector did not come up\n",
                  anchor->DPtypeName);
    CloseHandle(comm);
    comm->LinkStart = -1;  // the starter frees the handle; this thread no longer uses it
    QAVP_ReleaseProcessResources(anchor, entry);
    return;
  }
  anchor->pDCHclientPE = entry;
  anchor->CommHandle = comm;  // a registration after this store finds the handle
  comm->LinkStart = 1;
  for (;;) {
    WaitForWork(entry);
    SourceEntry* chain = TakeQueue(entry);
    if (chain == nullptr && anchor->ShutdownInProgress != 0) {
      RUNTIME_ERROR(link_trace, "%s DP shutdown in progress, exiting DCH Client thread...\n",
                    anchor->DPtypeName);
      break;
    }
    ProcessChain(entry, chain);
    if (entry->ThreadControl == QAVP_SHUTDOWN_PROCESS && LiveTasks(anchor) <= 2 &&
        anchor->ShutdownInProgress != 0 && QueueEmpty(entry))
      break;
  }
  // Under the process chain's lock, which whoever writes into the handle from outside
  // (the stop that drops the host's routines) holds while it does.
  BSS1_GetLock(&anchor->GlobalProcessLock);
  anchor->CommHandle = nullptr;
  anchor->pDCHclientPE = nullptr;
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  // The receive task has ended before the entry goes, so neither touches a released
  // anchor.
  CloseHandle(comm);
  delete comm;
  QAVP_ReleaseProcessResources(anchor, entry);
}

namespace xdpudp {

bool StartCollectorLink(DP_Anchor* anchor) {
  auto* comm = new (std::nothrow) DCHcomm();
  if (comm == nullptr) {
    RUNTIME_ERROR(link_trace, "****Error: no storage for the %s DP communication handle\n",
                  anchor->DPtypeName);
    return false;
  }
  if (QAVP_CreateProcess(anchor, -1, comm, QAVP_DCHclientRoutine, 0, nullptr) == 0) {
    RUNTIME_ERROR(link_trace, "***** DCH client process startup failed for %s DP\n",
                  anchor->DPtypeName);
    delete comm;
    return false;
  }
  // The link thread answers as soon as its transport is up or has failed.
  for (int pass = 1; comm->LinkStart == 0; ++pass) {
    if (pass % 100 == 0)
      RUNTIME_ERROR(link_trace, "Waiting for DCH Client initialization for %s DP...\n",
                    anchor->DPtypeName);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (comm->LinkStart < 0) {
    delete comm;
    return false;
  }
  return true;
}

}  // namespace xdpudp
