// The stand-alone provider's passes and their end when the collector goes away.
#include "xdpudp/standalone_provider.h"

#include <chrono>
#include <thread>

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/link_steps.h"
#include "xdpudp/model.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB standalone_trace = {"standalone_provider", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// How often the registration of a pass's start looks whether the link has completed it.
constexpr int kRedrivePollMs = 10;

bool PassEnded(const DP_Anchor* anchor) {
  return anchor->RestartDP != 0 || anchor->JobTermination != 0 || anchor->ShutdownInProgress != 0;
}

// Registers the application through the link and waits until the link has completed
// the request. The source has no task yet (its server starts after this), so the wait
// looks at the queue mark instead of taking the source for a task of its own. The state
// the link left in it.
int RegisterThroughLink(DP_Anchor* anchor, SourceEntry* first) {
  QAVP_UpdateSourceEntryState(first, QAVP_Register);
  QAVP_EnqueueSourceToDCH(anchor, first);
  while (first->QueuedToDCH != 0 && anchor->JobTermination == 0 && anchor->ShutdownInProgress == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(kRedrivePollMs));
  return first->SourceState;
}

}  // namespace

namespace xdpudp {

void ResetApplicationSources(ApplicationEntry* application) {
  BSS1_GetLock(&application->ApplTableLock);
  for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
    BSS1_GetLock(&table->TableSourceLock);
    for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext) {
      BSS1_GetLock(&source->EntryLock);
      source->Handle = 0;
      source->pNextIO = nullptr;
      source->QueuedToDCH = 0;
      QAVP_UpdateSourceEntryState(source, QAVP_Pending);
      BSS1_ReleaseLock(&source->EntryLock);
    }
    BSS1_ReleaseLock(&table->TableSourceLock);
  }
  BSS1_ReleaseLock(&application->ApplTableLock);
}

void RedriveApplications(DP_Anchor* anchor) {
  // Held throughout, so that no application goes while it is registered again; the link
  // does not take it while it serves a request.
  BSS1_GetLock(&anchor->GlobalApplLock);
  for (ApplicationEntry* application = anchor->pFirstAE; application != nullptr;
       application = application->pNext) {
    TableEntry* table = application->pTE;
    SourceEntry* first = table != nullptr ? table->pSE : nullptr;
    // The provider log registers its own application again at each start; an application
    // whose registration had failed or was taken back stays as it is.
    if (first == nullptr || first == anchor->dpLogSE || application->DeleteInProgress != 0 ||
        QAVP_CheckSourceState(first, QAVP_Initial) != 0)
      continue;
    ResetApplicationSources(application);
    RUNTIME_ERROR(standalone_trace, "Registering application <%s> again with the data collector\n",
                  application->ApplName);
    int state = RegisterThroughLink(anchor, first);
    if (anchor->JobTermination != 0 || anchor->ShutdownInProgress != 0) break;
    if (state == QAVP_Register) {
      // Known to the collector still: its sources go on to their dp_online.
      RUNTIME_ERROR(standalone_trace,
                    "Note: application <%s> is still registered with the data collector\n",
                    application->ApplName);
      xdpudp::SetApplicationState(application, first, QAVP_Ready);
    } else if (state == QAVP_Pending) {
      RUNTIME_ERROR(standalone_trace,
                    "Note: registration of application <%s> deferred to the scheduler\n",
                    application->ApplName);
    } else if (state != QAVP_Ready) {
      RUNTIME_ERROR(standalone_trace,
                    "*** application <%s> could not be registered again, state %d\n",
                    application->ApplName, state);
    }
  }
  BSS1_ReleaseLock(&anchor->GlobalApplLock);
}

void RunStandalonePass(DP_Anchor* anchor) {
  while (!PassEnded(anchor))
    std::this_thread::sleep_for(std::chrono::milliseconds(kStandalonePassPollMs));
  QAVP_ShutdownCleanUp(anchor, 0);
}

bool NoteLostCollector(DP_Anchor* anchor, ProcessEntry* scheduler) {
  if (StandaloneDP == 0 || scheduler->ThreadControl == QAVP_SHUTDOWN_PROCESS) return false;
  bool lost = false;
  // The link takes its handle out of the anchor under this lock.
  BSS1_GetLock(&anchor->GlobalProcessLock);
  if (DCHcomm* comm = anchor->CommHandle; comm != nullptr) {
    BSS1_GetLock(&comm->HandleLock);
    lost = comm->socket == 0 && comm->status == QAVP_DCH_CLOSED && comm->CommType == QAVP_COMM_TCP;
    BSS1_ReleaseLock(&comm->HandleLock);
  }
  BSS1_ReleaseLock(&anchor->GlobalProcessLock);
  if (!lost) return false;
  RUNTIME_ERROR(standalone_trace, "*** Lost DP-to-DCH connection, recycling standalone %s DP\n",
                anchor->DPtypeName);
  anchor->RestartDP = 1;
  scheduler->ThreadControl = QAVP_SHUTDOWN_PROCESS;
  return true;
}

}  // namespace xdpudp
