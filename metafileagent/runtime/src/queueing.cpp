// Queueing sources to the data-collector link, and the caller's wait for the link.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <thread>

#include "qfn/bss1.h"
#include "qfn/spin_wait.h"
#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB queue_trace = {"queueing", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

std::atomic<int32_t> request_counter{0};

// How often a task whose wait a stop has ended looks whether the link still runs.
constexpr int64_t kLinkLookMs = 100;

// How long a task waits for the in-process link's completion before it sleeps on its
// condition. That link completes a row within microseconds, while a sleep and the
// wake-up after it cost a system call on each side and the sleeper's return to a CPU,
// several times the row's own work.
constexpr auto kCompletionSpin = std::chrono::microseconds(50);

// Appends the source to a chain through pNextIO; false when it is the chain's last already.
bool Append(SourceEntry** head, SourceEntry* source) {
  if (*head == nullptr) {
    *head = source;
    return true;
  }
  SourceEntry* last = *head;
  while (last->pNextIO != nullptr) last = last->pNextIO;
  if (last == source) return false;
  last->pNextIO = source;
  return true;
}

// Appends the source to the link's work queue; false when it is the queue's last already.
// Called with the entry's IOqueueLock held.
bool AppendToLink(ProcessEntry* link, SourceEntry* source) {
  if (link->pIOqueue == nullptr) {
    link->pIOqueue = source;
  } else {
    if (link->pIOqueueLast == source) return false;
    link->pIOqueueLast->pNextIO = source;
  }
  link->pIOqueueLast = source;
  return true;
}

void Bypassed(DP_Anchor* anchor, SourceEntry* source) {
  RUNTIME_ERROR(queue_trace,
                "*** Enqueue source @%p bypassed. Already enqueued or DCH work in process for %s "
                "DP\n",
                static_cast<void*>(source), anchor->DPtypeName);
}

BSS1_Time DeadlineAfter(int64_t milliseconds) {
  BSS1_Time deadline{};
  BSS1_GetTime(&deadline);
  int64_t nanoseconds = deadline.nanoseconds + (milliseconds % 1000) * 1000000;
  deadline.seconds += static_cast<int32_t>(milliseconds / 1000 + nanoseconds / 1000000000);
  deadline.nanoseconds = static_cast<uint32_t>(nanoseconds % 1000000000);
  return deadline;
}

bool WaitIsOver(DP_Anchor* anchor, ProcessEntry* ownEntry, SourceEntry* source) {
  if (anchor->JobTermination != 0 || anchor->ShutdownInProgress != 0) return true;
  if (anchor->pStatPE == nullptr || anchor->pStatPE->ThreadControl == QAVP_SHUTDOWN_PROCESS)
    return true;
  if (ownEntry->ThreadControl == QAVP_SHUTDOWN_PROCESS) return true;
  return source->QueuedToDCH == 0;
}

bool LinkRuns(DP_Anchor* anchor) {
  BSS1_GetLock(&anchor->GlobalProcessLock);
  bool runs = anchor->pDCHclientPE != nullptr;
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  return runs;
}

// Takes the source off the anchor's work queue, where a link that never ran left it.
void Unpark(DP_Anchor* anchor, SourceEntry* source) {
  BSS1_GetLock(&anchor->GlobalDCHqueueLock);
  for (SourceEntry** link = &anchor->pDCHworkQueue; *link != nullptr; link = &(*link)->pNextIO) {
    if (*link == source) {
      *link = source->pNextIO;
      source->pNextIO = nullptr;
      break;
    }
  }
  source->QueuedToDCH = 0;
  BSS1_ReleaseLock(&anchor->GlobalDCHqueueLock);
}

// A stop ends the wait, but a link working the source still completes it into this
// entry: called with the entry's mutex held, it returns once the link has let go of the
// source (or has ended), so that the caller may release its entry. A source still parked
// for a link that has ended, or never ran, is taken off the work queue first.
void WaitWhileLinkHolds(DP_Anchor* anchor, ProcessEntry* ownEntry, SourceEntry* source) {
  while (source->QueuedToDCH != 0) {
    BSS1_Time deadline = DeadlineAfter(kLinkLookMs);
    if (qth::pthread_cond_timedwait(&ownEntry->TaskCondition, &ownEntry->TaskMutex, &deadline) == 0)
      continue;
    // The process chain's lock comes before an entry's mutex.
    qth::pthread_mutex_unlock(&ownEntry->TaskMutex);
    bool runs = LinkRuns(anchor);
    qth::pthread_mutex_lock(&ownEntry->TaskMutex);
    if (!runs) {
      Unpark(anchor, source);
      return;
    }
  }
}

// The wait's first part, with the entry's mutex let go (the link completes the source
// under it): the in-process link is given a moment to complete the source, unless another
// task spins already. The link completes one source at a time, so of many tasks that wait
// for it one spins and the others sleep, and the spinning does not take the processors the
// link and the writers need. The wait on the condition that follows finds the source
// completed, or sleeps.
void SpinForCompletion(DP_Anchor* anchor, ProcessEntry* ownEntry, SourceEntry* source) {
  if (anchor->CommonProviderMode == 0 || anchor->pDCHclientPE == nullptr) return;
  if (anchor->CompletionSpinner.Exchange(1) != 0) return;
  qth::pthread_mutex_unlock(&ownEntry->TaskMutex);
  qfn::SpinUntil([source] { return source->QueuedToDCH == 0; }, kCompletionSpin);
  anchor->CompletionSpinner = 0;
  qth::pthread_mutex_lock(&ownEntry->TaskMutex);
}

void QueueAndWait(DP_Anchor* anchor, ProcessEntry* ownEntry, SourceEntry* source) {
  bool signalLock = ownEntry->SignalLockActive != 0;
  if (signalLock) BSS1_GetLock(&ownEntry->SignalLock);
  qth::pthread_mutex_lock(&ownEntry->TaskMutex);
  if (anchor->ShutdownInProgress != 0 || anchor->JobTermination != 0) {
    RUNTIME_ERROR(queue_trace, "%s DP is shutting down. Not waiting for DCH status\n",
                  anchor->DPtypeName);
  } else {
    QAVP_EnqueueSourceToDCH(anchor, source);
    SpinForCompletion(anchor, ownEntry, source);
    for (;;) {
      BSS1_Time deadline = DeadlineAfter(xdpudp::kQueueWaitMs);
      while (!WaitIsOver(anchor, ownEntry, source))
        if (qth::pthread_cond_timedwait(&ownEntry->TaskCondition, &ownEntry->TaskMutex,
                                        &deadline) != 0)
          break;
      if (WaitIsOver(anchor, ownEntry, source)) break;
      qth::pthread_mutex_unlock(&ownEntry->TaskMutex);
      std::this_thread::sleep_for(std::chrono::milliseconds(xdpudp::kQueuePauseMs));
      qth::pthread_mutex_lock(&ownEntry->TaskMutex);
    }
    WaitWhileLinkHolds(anchor, ownEntry, source);
  }
  qth::pthread_mutex_unlock(&ownEntry->TaskMutex);
  if (signalLock) BSS1_ReleaseLock(&ownEntry->SignalLock);
}

}  // namespace

namespace xdpudp {

int32_t RequestNumberAfter(int32_t current) {
  return current <= 0 || current == INT32_MAX ? 1 : current + 1;
}

int32_t NextDCHrequestNumber() {
  int32_t current = request_counter.load();
  int32_t next;
  do {
    next = RequestNumberAfter(current);
  } while (!request_counter.compare_exchange_weak(current, next));
  return next;
}

}  // namespace xdpudp

namespace {

void SignalLink(ProcessEntry* link) {
  qth::pthread_mutex_lock(&link->TaskMutex);
  qth::pthread_cond_signal(&link->TaskCondition);
  qth::pthread_mutex_unlock(&link->TaskMutex);
}

// Counted among the link entry's users from before its look at the entry to after its
// last touch, so that a link that ends meanwhile keeps its entry until then.
class LinkEntryUse {
 public:
  explicit LinkEntryUse(DP_Anchor* anchor) : anchor_(anchor) { anchor_->LinkEntryUsers.Add(1); }
  ~LinkEntryUse() { anchor_->LinkEntryUsers.Add(-1); }
  LinkEntryUse(const LinkEntryUse&) = delete;
  LinkEntryUse& operator=(const LinkEntryUse&) = delete;

 private:
  DP_Anchor* anchor_;
};

}  // namespace

// A source is pending from here until the link completes it, parked on the anchor's work
// queue or in the link's own, so that its owner's wait lasts until the link let go of it.
void QAVP_EnqueueSourceToDCH(DP_Anchor* anchor, SourceEntry* source) {
  if (anchor == nullptr || source == nullptr || source->QueuedToDCH != 0) return;
  if (ProcessEntry* owner = source->pOwnTask; owner != nullptr) owner->ThreadID = BSS1_ThreadID();
  source->DCHrequest = xdpudp::NextDCHrequestNumber();
  // The link's entry is used without the process chain's lock, which every queued row
  // would take.
  LinkEntryUse use(anchor);
  ProcessEntry* link = anchor->pDCHclientPE;
  if (link == nullptr) {
    BSS1_GetLock(&anchor->GlobalDCHqueueLock);
    if (!Append(&anchor->pDCHworkQueue, source)) Bypassed(anchor, source);
    source->QueuedToDCH = 1;
    BSS1_ReleaseLock(&anchor->GlobalDCHqueueLock);
    return;
  }
  BSS1_GetLock(&link->IOqueueLock);
  if (!AppendToLink(link, source)) Bypassed(anchor, source);
  source->QueuedToDCH = 1;
  BSS1_ReleaseLock(&link->IOqueueLock);
  std::this_thread::yield();
  // A link that does not wait on its condition finds the source at its next look at the
  // queue: its mutex, which many queuers would take in turn, is left alone.
  if (link->WaitsForWork != 0) SignalLink(link);
}

void xdpudp::QueueAndWaitForLink(DP_Anchor* anchor, ProcessEntry* ownEntry, SourceEntry* source) {
  if (ownEntry == nullptr) {
    RUNTIME_ERROR(queue_trace, "*****Input Process Entry is NULL for SEptr @%p, enqueue bypassed\n",
                  static_cast<void*>(source));
    return;
  }
  if (anchor == nullptr || source == nullptr) return;
  try {
    QueueAndWait(anchor, ownEntry, source);
  } catch (const std::exception& error) {
    RUNTIME_ERROR(queue_trace, "***** queueing Code - %s *****\n", error.what());
  }
}

// The sources move under the work queue's lock and stay pending throughout, so that an
// owner whose wait a stop ends finds its source in one queue or the other, never between.
// Under the process chain's lock, which the link holds while it frees its entry at its end.
bool QAVP_HandWorkQueueToDCH(DP_Anchor* anchor) {
  BSS1_GetLock(&anchor->GlobalProcessLock);
  ProcessEntry* link = anchor->pDCHclientPE;
  BSS1_GetLock(&anchor->GlobalDCHqueueLock);
  // Without a link (it has ended) the owners take their sources back.
  bool handed = anchor->pDCHworkQueue != nullptr && link != nullptr;
  if (handed) {
    BSS1_GetLock(&link->IOqueueLock);
    for (SourceEntry* chain = anchor->pDCHworkQueue; chain != nullptr;) {
      SourceEntry* next = chain->pNextIO;
      chain->pNextIO = nullptr;
      if (!AppendToLink(link, chain)) Bypassed(anchor, chain);
      chain = next;
    }
    anchor->pDCHworkQueue = nullptr;
    BSS1_ReleaseLock(&link->IOqueueLock);
  }
  BSS1_ReleaseLock(&anchor->GlobalDCHqueueLock);
  if (handed) SignalLink(link);
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  return handed;
}
