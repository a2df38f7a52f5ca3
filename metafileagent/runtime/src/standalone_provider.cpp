// The stand-alone provider's passes and their end when the collector goes away.
#include "xdpudp/standalone_provider.h"

#include <chrono>
#include <thread>

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/shutdown.h"

namespace {

RAS1_EPB standalone_trace = {"standalone_provider", __FILE__, "XDPUDP", 0, 0};

bool PassEnded(const DP_Anchor* anchor) {
  return anchor->RestartDP != 0 || anchor->JobTermination != 0 || anchor->ShutdownInProgress != 0;
}

}  // namespace

namespace xdpudp {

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
