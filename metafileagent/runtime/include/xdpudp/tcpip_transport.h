// The TCP/IP transport of a stand-alone provider: one TCP connection to the data
// collector, whose replies and requests the receive task reads.
#pragma once

#include <cstdint>

struct DCHcomm;
struct DCHtransport;

// One connection attempt to QAVP_DCH_HOST (else QAVA_DCH_HOST, else this host) on
// QAVA_DCH_PORT (else QAVP_DCH_PORT, else the product profile's DCH_PORT_NUMBER), bounded
// by QAVP_DCH_CONNECT_WAIT seconds (5), then the receive task started. The caller holds
// DCHClientSignalMutex. A refused or timed-out attempt leaves CommType 1 and socket 0; a
// receive task that cannot start ends the link (status -3), never the process.
void QAVP_TCPIP_WaitDCHcomeOnline(DCHcomm* comm);
// Closes the socket and connects again; status -3 afterwards.
void QAVP_TCPIP_HandleDCHdisconnect(DCHcomm* comm);
// Waits for bytes on the link's socket and reads up to size of them. Ends early (0 or
// less, the error number in ioStatus) when the socket is closed, replaced or fails, or
// the provider shuts down.
int32_t QAVP_TCPIP_DCHreceive(DCHcomm* comm, uint8_t* buffer, int32_t size, int32_t* ioStatus);
// Sends the message in pieces of at most kTcpSendPiece bytes; the bytes sent, the error
// number in the handle's IOstatus when fewer. A collector that stops reading fails the
// send after kTcpSendTimeoutSeconds instead of holding the link.
int32_t QAVP_TCPIP_DCHsend(DCHcomm* comm, uint8_t* message, int32_t length);

namespace xdpudp {

inline constexpr int32_t kTcpSendPiece = 32767;
inline constexpr int kTcpSendTimeoutSeconds = 30;
inline constexpr int kDefaultConnectWaitSeconds = 5;
// Used when neither setting nor the product profile names the collector's port.
inline constexpr int kDefaultCollectorPort = 1920;

const DCHtransport* TcpipTransport();

// The collector's address as the settings give it.
struct CollectorAddress {
  char host[1028];
  int port;
  int connectWaitSeconds;
};
void ReadCollectorAddress(CollectorAddress* out);

}  // namespace xdpudp
