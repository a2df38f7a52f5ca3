// Shutdown of a data provider and the release of its storage.
#include "xdpudp/shutdown.h"

#include <chrono>
#include <thread>

#include "runtime_trace.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/entries.h"
#include "xdpudp/file_management_block.h"
#include "xdpudp/host_handle.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/offline_queue.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/release.h"
#include "xdpudp/release_variant.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/script_management_block.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB shutdown_trace = {"shutdown", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// How often the wait for the tasks looks at their count, and how many looks make one
// trace line of the tasks still waited for.
constexpr auto kTaskPoll = std::chrono::milliseconds(1);
constexpr int kPollsPerTrace = 1000;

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
  // A reply wait of the link sees the stop at once. The link holds this mutex except
  // while it waits: when it is taken, the link is not waiting and looks at the stop
  // before it does.
  if (DCHcomm* comm = anchor->CommHandle; comm != nullptr) {
    if (qth::pthread_mutex_trylock(&comm->DCHClientSignalMutex) == 0) {
      qth::pthread_cond_broadcast(&comm->DCHClientSignalCondition);
      qth::pthread_mutex_unlock(&comm->DCHClientSignalMutex);
    }
  }
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
}

// File tasks sleep on a directory change or on their entry's condition: close the one and
// signal the other, so that they see the stop.
void WakeFileTasks(DP_Anchor* anchor) {
  if (anchor->DPtype != QAVP_DP_FILE && anchor->DPtype != QAVP_DP_ASFS) return;
  BSS1_GetLock(&anchor->GlobalFileIOLock);
  for (IOEntry* io = anchor->pFirstFileIO; io != nullptr; io = io->pNextOfType) {
    SourceEntry* source = io->pSSE;
    if (source == nullptr) continue;
    if (source->WaitFileHandle != 0 && source->WaitFileHandle != -1) {
      int handle = source->WaitFileHandle;
      source->WaitFileHandle = -1;
      int rc = QAVP_CloseChangeNotification(handle);
      if (rc == 0)
        RUNTIME_ERROR(shutdown_trace,
                      "FindCloseChangeNotification failed for WaitFileHandle @%p for SEptr @%p, "
                      "rc: %d\n",
                      reinterpret_cast<void*>(static_cast<intptr_t>(handle)),
                      static_cast<void*>(source), rc);
    }
    bool waitingForFile = io->srcFileFD == nullptr;
    if (waitingForFile || QAVP_CheckSourceState(source, QAVP_Ready) != 0) {
      qth::pthread_mutex_lock(&io->IOmutex);
      qth::pthread_cond_signal(&io->IOcond);
      qth::pthread_mutex_unlock(&io->IOmutex);
    }
  }
  BSS1_ReleaseLock(&anchor->GlobalFileIOLock);
}

// Under the process chain's lock, which the link holds while it frees its entry, so
// that the entry signalled is still there.
void SignalLink(DP_Anchor* anchor) {
  BSS1_GetLock(&anchor->GlobalProcessLock);
  ProcessEntry* link = anchor->pDCHclientPE;
  for (ProcessEntry* entry = anchor->pFirstPE; entry != nullptr; entry = entry->pNext) {
    if (entry != link) continue;
    qth::pthread_mutex_lock(&entry->TaskMutex);
    qth::pthread_cond_signal(&entry->TaskCondition);
    qth::pthread_mutex_unlock(&entry->TaskMutex);
    break;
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

void QAVP_ImmediateDPshutdown() {
  // The provider program may run any provider type: its anchor is the main one.
  DP_Anchor* anchor = xdpudp::MainDPanchor();
  if (anchor == nullptr) return;
  // Before the tasks are told: a restart under way sees it and does not start again.
  anchor->StopRequested = 1;
  anchor->JobTermination = 1;
  SignalEveryTask(anchor);
}

int QAVP_ShutdownCleanUp(DP_Anchor* anchor, int /*releaseFlag*/) {
  if (anchor == nullptr) return 1;
  // The bound is taken from the library's clock, which tests move on.
  time_t shutdownTime = xdpudp::ClockSeconds() + xdpudp::kTaskEndBoundSeconds;
  anchor->ShutdownInProgress = 1;
  anchor->JobTermination = 1;
  SignalEveryTask(anchor);
  WakeFileTasks(anchor);
  // The socket server waits in its poll until it is woken.
  if (anchor->SocketSelectActive != 0)
    QAVP_SendSelectInterrupt(anchor, anchor->DPtype, "*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT*");
  if (anchor->MetaServerActive != 0)
    QAVP_SendSelectInterrupt(anchor, xdpudp::kMetaServerWakeType,
                             "*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT*");
  for (int poll = 0;; ++poll) {
    int live = LiveTasks(anchor);
    if (live <= 0) return 1;
    if (poll % kPollsPerTrace == 0)
      RUNTIME_ERROR(shutdown_trace, ">>>>>Waiting for %d process(es) to end\n", live);
    // The link ends last but one, after the tasks that may still queue to it.
    if (live <= 2) SignalLink(anchor);
    if (xdpudp::ClockSeconds() >= shutdownTime) {
      RUNTIME_ERROR(shutdown_trace,
                    "***** %d %s DP tasks did not end in time: the provider's storage is kept\n",
                    live, anchor->DPtypeName);
      return 0;
    }
    std::this_thread::sleep_for(kTaskPoll);
  }
}

void QAVP_ReleaseGlobalResources(DP_Anchor* anchor, int /*freeFlag*/) {
  if (anchor == nullptr) return;
  if (LiveTasks(anchor) > 0) {
    // A live task may still reach the anchor and its applications.
    RUNTIME_ERROR(shutdown_trace, "***** %s DP tasks remain: anchor @%p is not released\n",
                  anchor->DPtypeName, static_cast<void*>(anchor));
    // The kept anchor is no longer the running provider: a later start builds a new one.
    if (xdpudp::MainDPanchor() == anchor) {
      QAVP_ClearMainDPanchor(anchor);
      RUNTIME_ERROR(shutdown_trace, "Main_DPAB @%p cleared: a later start of the DP may run\n",
                    static_cast<void*>(anchor));
    }
    return;
  }
  // Only once no task can reach them any more.
  xdpudp::ReleaseBuildResources(anchor);
  xdpudp::ReleaseOfflineQueue(anchor);
  xdpudp::ReleaseProviderLog(anchor);
  // Entries no automation server freed (none ran, or requests still queued for one).
  xdpudp::FreeActionEntries(anchor);
  for (;;) {
    BSS1_GetLock(&anchor->GlobalApplLock);
    ApplicationEntry* application = anchor->pFirstAE;
    BSS1_ReleaseLock(&anchor->GlobalApplLock);
    if (application == nullptr) break;
    QAVP_ReleaseApplResources(anchor, application, 1);
  }
  xdpudp::ReleaseRoutingBlocks(anchor);
  // I/O entries whose sources are gone (none once every provider releases its own).
  for (;;) {
    BSS1_GetLock(&anchor->GlobalIOLock);
    IOEntry* entry = anchor->pFirstIO;
    BSS1_ReleaseLock(&anchor->GlobalIOLock);
    if (entry == nullptr) break;
    xdpudp::FreeIOEntry(anchor, entry);
  }
  QAVP_FreeGNXhandleEntry(anchor, 0);
  QAVP_ReleaseFileMB(anchor, anchor->FileManagementBlock);
  QAVP_ReleaseScriptMB(anchor, anchor->ScriptManagementBlock);
  xdpudp::ReleaseCommHandle(anchor);
  QAVP_ClearMainDPanchor(anchor);
  anchor->JobTermination = 1;
  xdpudp::DestroyAnchor(anchor);
}
