// Shutdown of a data provider and the release of its storage.
#include "xdpudp/shutdown.h"

#include <chrono>
#include <thread>

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/entries.h"
#include "xdpudp/host_handle.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/offline_queue.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/release.h"

namespace {

RAS1_EPB shutdown_trace = {"shutdown", __FILE__, "XDPUDP", 0, 0};

constexpr auto kTaskPoll = std::chrono::milliseconds(1);

void SignalEveryTask(DP_Anchor* anchor) {
  BSS1_GetLock(&anchor->GlobalProcessLock);
  for (ProcessEntry* entry = anchor->pFirstPE; entry != nullptr; entry = entry->pNext) {
    RUNTIME_ERROR(shutdown_trace,
                  "Signal process termination for DPAB @%p ProcessEntry @%p. Thread: %X",
                  static_cast<void*>(anchor), static_cast<void*>(entry),
                  static_cast<unsigned>(entry->ThreadID));
    entry->ThreadControl = QAVP_SHUTDOWN_PROCESS;
    qth::pthread_mutex_lock(&entry->TaskMutex);
    qth::pthread_cond_signal(&entry->TaskCondition);
    qth::pthread_mutex_unlock(&entry->TaskMutex);
  }
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
}

int LiveTasks(DP_Anchor* anchor) {
  BSS1_GetLock(&anchor->GlobalProcessLock);
  int count = anchor->ProcessCount;
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  return count;
}

}  // namespace

namespace xdpudp {

// Shutdown with the bound given, so that a task that never ends can be shown without
// waiting the full bound.
int ShutdownCleanUpWithin(DP_Anchor* anchor, int64_t boundMs) {
  if (anchor == nullptr) return 1;
  anchor->ShutdownInProgress = 1;
  anchor->JobTermination = 1;
  SignalEveryTask(anchor);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (LiveTasks(anchor) > 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      RUNTIME_ERROR(shutdown_trace,
                    "***** %d %s DP tasks did not end in time: the provider's storage is kept\n",
                    LiveTasks(anchor), anchor->DPtypeName);
      return 0;
    }
    std::this_thread::sleep_for(kTaskPoll);
  }
  return 1;
}

}  // namespace xdpudp

void QAVP_ImmediateDPshutdown() {
  DP_Anchor* anchor = QAVP_GetMainDPanchor(QAVP_DP_FILE);
  if (anchor == nullptr) return;
  SignalEveryTask(anchor);
  anchor->JobTermination = 1;
}

int QAVP_ShutdownCleanUp(DP_Anchor* anchor, int /*releaseFlag*/) {
  return xdpudp::ShutdownCleanUpWithin(anchor, xdpudp::kTaskEndBoundMs);
}

void QAVP_ReleaseGlobalResources(DP_Anchor* anchor, int /*freeFlag*/) {
  if (anchor == nullptr) return;
  if (LiveTasks(anchor) > 0) {
    // A live task may still reach the anchor and its applications.
    RUNTIME_ERROR(shutdown_trace, "***** %s DP tasks remain: anchor @%p is not released\n",
                  anchor->DPtypeName, static_cast<void*>(anchor));
    return;
  }
  xdpudp::ReleaseOfflineQueue(anchor);
  for (;;) {
    BSS1_GetLock(&anchor->GlobalApplLock);
    ApplicationEntry* application = anchor->pFirstAE;
    BSS1_ReleaseLock(&anchor->GlobalApplLock);
    if (application == nullptr) break;
    QAVP_ReleaseApplResources(anchor, application, 1);
  }
  // I/O entries whose sources are gone (none once every provider releases its own).
  for (;;) {
    BSS1_GetLock(&anchor->GlobalIOLock);
    IOEntry* entry = anchor->pFirstIO;
    BSS1_ReleaseLock(&anchor->GlobalIOLock);
    if (entry == nullptr) break;
    xdpudp::FreeIOEntry(anchor, entry);
  }
  QAVP_FreeGNXhandleEntry(anchor, 0);
  xdpudp::ReleaseCommHandle(anchor);
  QAVP_ClearMainDPanchor(anchor);
  anchor->JobTermination = 1;
  xdpudp::DestroyAnchor(anchor);
}
