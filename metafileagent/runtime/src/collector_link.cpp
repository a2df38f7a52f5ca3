// The data-collector link task: its communication handle, its work loop over the
// sources queued to it, and the completion that wakes each source's owner.
#include "xdpudp/collector_link.h"

#include <chrono>
#include <new>
#include <thread>

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_requests.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/link_steps.h"
#include "xdpudp/model.h"
#include "xdpudp/offline_queue.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/row_hooks.h"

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

}  // namespace

namespace xdpudp {

void ProcessLinkChain(DCHcomm* comm, ProcessEntry* entry, SourceEntry* source) {
  while (source != nullptr) {
    LinkFollowUps followUps;  // they belong to this source alone
    StepOutcome outcome;
    ProcessEntry* owner;
    for (;;) {
      BSS1_GetLock(&source->EntryLock);
      owner = source->pOwnTask;
      outcome = RunLinkStep(comm, entry, source, followUps);
      if (outcome != StepOutcome::kProcessAgain) break;
      BSS1_ReleaseLock(&source->EntryLock);
    }
    SourceEntry* done = source;
    source = Complete(entry, source, owner);
    if (outcome == StepOutcome::kCompleteAndFree) FreeParkedCopy(done);
  }
}

void StepLink(DCHcomm* comm, ProcessEntry* entry) {
  ProcessLinkChain(comm, entry, TakeQueue(entry));
}

}  // namespace xdpudp

namespace {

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

}  // namespace

void QAVP_DCHclientRoutine(ProcessEntry* entry) {
  DP_Anchor* anchor = entry->pDPAB;
  auto* comm = new (std::nothrow) DCHcomm();
  if (comm == nullptr) {
    RUNTIME_ERROR(link_trace, "****Error: no storage for the %s DP communication handle\n",
                  anchor->DPtypeName);
    QAVP_ReleaseProcessResources(anchor, entry);
    return;
  }
  comm->pDPAB = anchor;
  // The host is the collector: its transport decodes each request for the host's
  // routines, and the link is up at once.
  comm->pTransport = QAVP_RowHooksTable().InProcessTransport;
  comm->CommType = QAVP_COMM_IN_PROCESS;
  qth::pthread_mutex_lock(&comm->DCHClientSignalMutex);
  entry->SignalLockActive = 1;
  if (comm->pTransport != nullptr && comm->pTransport->WaitDCHcomeOnline != nullptr)
    comm->pTransport->WaitDCHcomeOnline(comm);
  anchor->pDCHclientPE = entry;
  anchor->CommHandle = comm;  // a registration after this store finds the handle
  if (QAV0_QueryProductSpec(0) == nullptr) QAVP_GetApplNameList(anchor);
  for (;;) {
    WaitForWork(entry);
    SourceEntry* chain = TakeQueue(entry);
    if (chain == nullptr && anchor->ShutdownInProgress != 0) {
      RUNTIME_ERROR(link_trace, "%s DP shutdown in progress, exiting DCH Client thread...\n",
                    anchor->DPtypeName);
      break;
    }
    xdpudp::ProcessLinkChain(comm, entry, chain);
    if (entry->ThreadControl == QAVP_SHUTDOWN_PROCESS && LiveTasks(anchor) <= 2 &&
        anchor->ShutdownInProgress != 0 && QueueEmpty(entry))
      break;
  }
  xdpudp::DetachProviderLogSource(anchor);
  anchor->CommHandle = nullptr;
  anchor->pDCHclientPE = nullptr;
  qth::pthread_mutex_unlock(&comm->DCHClientSignalMutex);
  delete comm;
  QAVP_ReleaseProcessResources(anchor, entry);
}

namespace xdpudp {

bool StartCollectorLink(DP_Anchor* anchor) {
  if (QAVP_CreateProcess(anchor, -1, nullptr, QAVP_DCHclientRoutine, 0, nullptr) == 0) {
    RUNTIME_ERROR(link_trace, "***** DCH client process startup failed for %s DP\n",
                  anchor->DPtypeName);
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLinkStartBoundMs);
  while (anchor->CommHandle == nullptr) {
    if (std::chrono::steady_clock::now() >= deadline) {
      RUNTIME_ERROR(link_trace, "***** DCH client of %s DP did not come up in time\n",
                    anchor->DPtypeName);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace xdpudp
