// The link's choice of transport, and bringing a lost TCP connection back.
#pragma once

struct DCHcomm;
struct DP_Anchor;

namespace xdpudp {

// The host is the collector of a provider it started: the in-process transport. A
// stand-alone provider program (QAVP_SetDPprogramStart) outside common provider mode
// reaches its collector over TCP/IP.
void ChooseCollectorTransport(DP_Anchor* anchor, DCHcomm* comm);

// Before a pass with work: a TCP connection that was made and has been lost since
// (socket 0, CommType 2) is made again. The caller holds DCHClientSignalMutex.
void ReconnectLostLink(DCHcomm* comm);

}  // namespace xdpudp
