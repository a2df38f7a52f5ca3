// The link's transport and its reconnection after the collector went away.
#include "xdpudp/link_reconnect.h"

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/tcpip_transport.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB reconnect_trace = {"link_reconnect", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

}  // namespace

namespace xdpudp {

void ChooseCollectorTransport(DP_Anchor* anchor, DCHcomm* comm) {
  if (StandaloneDP != 0 && anchor->CommonProviderMode == 0) {
    comm->pTransport = TcpipTransport();
    comm->CommType = QAVP_COMM_UNKNOWN;
    return;
  }
  // The host is the collector: its transport decodes each request for the host's
  // routines, and the link is up at once.
  comm->pTransport = QAVP_RowHooksTable().InProcessTransport;
  comm->CommType = QAVP_COMM_IN_PROCESS;
}

void ReconnectLostLink(DCHcomm* comm) {
  BSS1_GetLock(&comm->HandleLock);
  bool lost = comm->socket == 0 && comm->CommType == QAVP_COMM_TCP;
  BSS1_ReleaseLock(&comm->HandleLock);
  if (!lost || comm->pTransport == nullptr || comm->pTransport->WaitDCHcomeOnline == nullptr)
    return;
  DP_Anchor* anchor = comm->pDPAB;
  RUNTIME_ERROR(reconnect_trace,
                "*** Lost DP-to-DCH socket connection for %s DP, attempting to re-establish "
                "connection...\n",
                anchor->DPtypeName);
  comm->pTransport->WaitDCHcomeOnline(comm);
  BSS1_GetLock(&comm->HandleLock);
  bool back = comm->socket != 0;
  BSS1_ReleaseLock(&comm->HandleLock);
  if (back)
    RUNTIME_ERROR(reconnect_trace, "Re-established DP-to-DCH socket connection for %s DP\n",
                  anchor->DPtypeName);
}

}  // namespace xdpudp
