// The transports to the data collector: four routines the link thread, the receive task
// and the request exchange reach through the anchor's pDCHtransport, and the in-process
// one, whose collector is the host that loaded the engine.
#pragma once

#include <cstdint>

struct DCHcomm;

struct QAVP_DCHtransport {
  // Brings the link up and starts the receive task; 1, or 0 when the task (or its
  // buffer) could not be had.
  int (*WaitDCHcomeOnline)(DCHcomm* comm);
  void (*HandleDCHdisconnect)(DCHcomm* comm);
  int32_t (*DCHreceive)(DCHcomm* comm, uint8_t* buffer, int32_t size, int* ioStatus);
  int32_t (*DCHsend)(DCHcomm* comm, uint8_t* message, int32_t length, int* ioStatus);
};

// The in-process transport. Its send hands each request to the in-process collector's
// decoder once one is installed (the row path's), else accepts it unread; a request
// always counts as sent in full.
const QAVP_DCHtransport* QAVP_InProcessTransport();

int QAVP_GNX_WaitDCHcomeOnline(DCHcomm* comm);
void QAVP_GNX_HandleDCHdisconnect(DCHcomm* comm);
int32_t QAVP_GNX_DCHreceive(DCHcomm* comm, uint8_t* buffer, int32_t size, int* ioStatus);

namespace xdpudp {

using InProcessDecoder = int32_t (*)(DCHcomm* comm, uint8_t* message, int32_t length);
// Installs the decoder the in-process send calls (null: none).
void SetInProcessDecoder(InProcessDecoder decoder);

}  // namespace xdpudp
