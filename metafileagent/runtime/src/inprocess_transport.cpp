// The in-process transport: the host is the collector; requests go to its decoder and
// nothing is ever received.
#include <atomic>
#include <exception>

#include "runtime_trace.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/dch_transport.h"
#include "xdpudp/receive_task.h"

namespace {

RAS1_EPB transport_trace = {"inprocess_transport", __FILE__, "XDPUDP", 0, 0};

std::atomic<xdpudp::InProcessDecoder> installed_decoder{nullptr};

// Every request to the in-process collector succeeds, whatever its decoder found.
int32_t Send(DCHcomm* comm, uint8_t* message, int32_t length, int* ioStatus) {
  if (ioStatus != nullptr) *ioStatus = 0;
  BSS1_GetLock(&comm->HandleLock);
  comm->ReceiveOutstanding = 0;
  comm->status = 0;
  BSS1_ReleaseLock(&comm->HandleLock);
  if (xdpudp::InProcessDecoder decoder = installed_decoder.load(); decoder != nullptr) {
    try {
      decoder(comm, message, length);
    } catch (const std::exception& error) {
      RUNTIME_ERROR(transport_trace, "***** In-process request not decoded: %s\n", error.what());
    } catch (...) {
      RUNTIME_ERROR(transport_trace, "***** In-process request not decoded\n");
    }
  }
  return length;
}

constexpr QAVP_DCHtransport kInProcess = {QAVP_GNX_WaitDCHcomeOnline, QAVP_GNX_HandleDCHdisconnect,
                                          QAVP_GNX_DCHreceive, Send};

}  // namespace

const QAVP_DCHtransport* QAVP_InProcessTransport() { return &kInProcess; }

int QAVP_GNX_WaitDCHcomeOnline(DCHcomm* comm) {
  BSS1_GetLock(&comm->HandleLock);
  comm->CommType = QAVP_COMM_IN_PROCESS;
  comm->socket = 0;
  BSS1_ReleaseLock(&comm->HandleLock);
  return QAVP_StartReceiveTask(comm);
}

void QAVP_GNX_HandleDCHdisconnect(DCHcomm* /*comm*/) {}

int32_t QAVP_GNX_DCHreceive(DCHcomm* /*comm*/, uint8_t* /*buffer*/, int32_t size, int* ioStatus) {
  if (ioStatus != nullptr) *ioStatus = 0;
  return size;
}

namespace xdpudp {

void SetInProcessDecoder(InProcessDecoder decoder) { installed_decoder.store(decoder); }

}  // namespace xdpudp
