// The data-collector link task: its communication handle, its work loop over the
// sources queued to it, and the completion that wakes each source's owner.
#include "xdpudp/collector_link.h"

#include <unistd.h>

#include <chrono>
#include <new>
#include <thread>

#include "qfn/spin_wait.h"
#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_requests.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/link_reconnect.h"
#include "xdpudp/link_sign_off.h"
#include "xdpudp/link_steps.h"
#include "xdpudp/model.h"
#include "xdpudp/offline_queue.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/receive_task.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB link_trace = {"collector_link", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// How long the link looks at its empty queue before it sleeps on its condition. A task
// whose row the link completed queues its next row within microseconds: caught here,
// neither side makes a system call for it.
constexpr auto kNextWorkSpin = std::chrono::microseconds(50);

bool QueueEmpty(ProcessEntry* entry) {
  BSS1_GetLock(&entry->IOqueueLock);
  bool empty = entry->pIOqueue == nullptr;
  BSS1_ReleaseLock(&entry->IOqueueLock);
  return empty;
}

// Whether the link has work or is to end.
bool WorkOrStop(ProcessEntry* entry) {
  return !QueueEmpty(entry) || entry->pDPAB->ShutdownInProgress != 0 ||
         entry->ThreadControl == QAVP_SHUTDOWN_PROCESS;
}

// Waits on the link's condition while its queue is empty and the provider runs.
void WaitForWork(ProcessEntry* entry) {
  if (qfn::SpinUntil([entry] { return WorkOrStop(entry); }, kNextWorkSpin)) return;
  qth::pthread_mutex_lock(&entry->TaskMutex);
  // Marked before the queue is looked at again: a source queued after that look finds the
  // mark and signals.
  entry->WaitsForWork = 1;
  while (!WorkOrStop(entry)) qth::pthread_cond_wait(&entry->TaskCondition, &entry->TaskMutex);
  entry->WaitsForWork = 0;
  qth::pthread_mutex_unlock(&entry->TaskMutex);
}

SourceEntry* TakeQueue(ProcessEntry* entry) {
  BSS1_GetLock(&entry->IOqueueLock);
  SourceEntry* chain = entry->pIOqueue;
  entry->pIOqueue = nullptr;
  entry->pIOqueueLast = nullptr;
  BSS1_ReleaseLock(&entry->IOqueueLock);
  return chain;
}

// Completes the source and wakes the task that queued it; the next source of the chain.
SourceEntry* Complete(ProcessEntry* entry, SourceEntry* source, ProcessEntry* owner) {
  BSS1_GetLock(&entry->IOqueueLock);
  SourceEntry* next = source->pNextIO;
  source->pNextIO = nullptr;
  BSS1_ReleaseLock(&entry->IOqueueLock);
  BSS1_ReleaseLock(&source->EntryLock);
  if (owner == nullptr) {
    source->QueuedToDCH = 0;
    return next;
  }
  // Marked under the owner's mutex, which its wait holds while it tests the mark: the
  // owner (who may then release its entry) sees the source completed only once the link
  // has let go of that mutex.
  qth::pthread_mutex_lock(&owner->TaskMutex);
  source->QueuedToDCH = 0;
  qth::pthread_cond_signal(&owner->TaskCondition);
  qth::pthread_mutex_unlock(&owner->TaskMutex);
  return next;
}

}  // namespace

namespace xdpudp {

void ProcessLinkChain(DCHcomm* comm, ProcessEntry* entry, SourceEntry* source) {
  if (source != nullptr) ReconnectLostLink(comm);
  while (source != nullptr) {
    LinkFollowUps followUps;  // they belong to this source alone
    StepOutcome outcome;
    ProcessEntry* owner;
    for (;;) {
      BSS1_GetLock(&source->EntryLock);
      comm->pSteppedSource = source;
      owner = source->pOwnTask;
      outcome = RunLinkStep(comm, entry, source, followUps);
      comm->pSteppedSource = nullptr;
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

int LiveTasks(DP_Anchor* anchor) {
  BSS1_GetLock(&anchor->GlobalProcessLock);
  int count = anchor->ProcessCount;
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  return count;
}

// Brings the link up: the transport's own way, else (the in-process collector) the
// in-process way, which starts the receive task. False when the receive task or its
// buffer could not be had.
bool BringLinkUp(DCHcomm* comm) {
  if (comm->pTransport != nullptr && comm->pTransport->WaitDCHcomeOnline != nullptr)
    comm->pTransport->WaitDCHcomeOnline(comm);
  else
    QAVP_GNX_WaitDCHcomeOnline(comm);
  return comm->ReceiveTaskStarted > 0;
}

// Closes the link's socket and waits for the receive task's end.
void CloseLink(DCHcomm* comm) {
  BSS1_GetLock(&comm->HandleLock);
  if (comm->socket > 0) close(comm->socket);
  comm->socket = 0;
  BSS1_ReleaseLock(&comm->HandleLock);
  qth::pthread_mutex_unlock(&comm->DCHClientSignalMutex);
  qth::pthread_mutex_lock(&comm->ReceiveTaskMutex);
  qth::pthread_mutex_unlock(&comm->ReceiveTaskMutex);
}

}  // namespace

void QAVP_DCHclientRoutine(ProcessEntry* entry) {
  DP_Anchor* anchor = entry->pDPAB;
  auto* comm = static_cast<DCHcomm*>(entry->TaskParm);
  comm->pDPAB = anchor;
  xdpudp::ChooseCollectorTransport(anchor, comm);
  qth::pthread_mutex_lock(&comm->DCHClientSignalMutex);
  entry->SignalLockActive = 1;
  if (!BringLinkUp(comm)) {
    RUNTIME_ERROR(link_trace, "****Error: the %s DP link to the data collector did not come up\n",
                  anchor->DPtypeName);
    CloseLink(comm);
    comm->LinkStart = -1;  // the starter frees the handle; this thread no longer uses it
    QAVP_ReleaseProcessResources(anchor, entry);
    return;
  }
  anchor->pDCHclientPE = entry;
  anchor->CommHandle = comm;  // a registration after this store finds the handle
  comm->LinkStart = 1;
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
  // The collector learns of the provider's end while the connection is still up.
  xdpudp::SignOffFromCollector(comm);
  // The provider log's source and its entry stay until provider release: the log server
  // may still be waiting on that entry for this link.
  // Under the process chain's lock, which whoever writes into the handle from outside
  // (the stop that drops the host's routines) holds while it does.
  BSS1_GetLock(&anchor->GlobalProcessLock);
  anchor->CommHandle = nullptr;
  anchor->pDCHclientPE = nullptr;
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  // A queuer that found the entry before it was taken away may still be touching it.
  while (anchor->LinkEntryUsers != 0) std::this_thread::yield();
  // The receive task has ended before the entry goes, so neither touches a released
  // anchor.
  CloseLink(comm);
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
