// The receive task's loop over the collector's byte stream.
#include "xdpudp/receive_loop.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "runtime_trace.h"
#include "xdpudp/action_request.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/data_field.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/receive_stream.h"
#include "xdpudp/receive_task.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB loop_trace = {"receive_loop", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

bool PartialMessageExpired(const DCHcomm* comm) {
  return comm->PartialMessageDeadline != 0 &&
         xdpudp::ClockSeconds() >= comm->PartialMessageDeadline;
}

int CurrentSocket(DCHcomm* comm) {
  BSS1_GetLock(&comm->HandleLock);
  int socket = comm->socket;
  BSS1_ReleaseLock(&comm->HandleLock);
  return socket;
}

// Closes the link from the reader's side: the link thread connects again at its next
// request.
void CloseLink(DCHcomm* comm) {
  BSS1_GetLock(&comm->HandleLock);
  if (comm->socket > 0) {
    shutdown(comm->socket, SHUT_RDWR);
    close(comm->socket);
  }
  comm->socket = 0;
  comm->status = QAVP_DCH_CLOSED;
  BSS1_ReleaseLock(&comm->HandleLock);
}

// Wakes the sender that waits, unless it stopped waiting meanwhile. The link thread holds
// DCHClientSignalMutex except while it waits, and may take ReceiveTaskMutex while holding
// it, so the mutex is only tried while a sender still waits.
void WakeSender(DCHcomm* comm) {
  for (;;) {
    if (qth::pthread_mutex_trylock(&comm->DCHClientSignalMutex) == 0) {
      BSS1_GetLock(&comm->HandleLock);
      comm->ReceiveOutstanding = 0;
      BSS1_ReleaseLock(&comm->HandleLock);
      qth::pthread_cond_signal(&comm->DCHClientSignalCondition);
      qth::pthread_mutex_unlock(&comm->DCHClientSignalMutex);
      return;
    }
    BSS1_GetLock(&comm->HandleLock);
    bool waiting = comm->ReceiveOutstanding == 1;
    BSS1_ReleaseLock(&comm->HandleLock);
    if (!waiting) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class CommSink : public xdpudp::CollectorMessageSink {
 public:
  explicit CommSink(DCHcomm* comm) : comm_(comm), anchor_(comm->pDPAB) {}

  void OnStatus(int32_t status, bool hasHandle, uint32_t handle) override {
    BSS1_GetLock(&comm_->HandleLock);
    bool waiting = comm_->ReceiveOutstanding == 1;
    if (waiting) {
      comm_->status = status;
      comm_->handle = hasHandle ? handle : 0;
    }
    BSS1_ReleaseLock(&comm_->HandleLock);
    if (!waiting) {
      // A reply carries no request number: with no request waiting it belongs to none.
      RUNTIME_ERROR(loop_trace, "*** DCH status %d received while no request waits, dropped\n",
                    status);
      return;
    }
    WakeSender(comm_);
  }

  void OnApplNameList(const std::string& list) override {
    if (SkippedForStop()) return;
    auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(list.size()) + 1));
    if (copy == nullptr) {
      RUNTIME_ERROR(loop_trace, "***** Unable to allocate %d bytes for ApplNameList for %s DP\n",
                    static_cast<int>(list.size()) + 1, anchor_->DPtypeName);
      return;
    }
    memcpy(copy, list.data(), list.size());
    copy[list.size()] = '\0';
    BSS1_GetLock(&anchor_->GlobalApplLock);
    char* previous = anchor_->ApplNameList;
    anchor_->ApplNameList = copy;
    BSS1_ReleaseLock(&anchor_->GlobalApplLock);
    QAV0_FreeStorage(&previous);
  }

  void OnAction(const uint8_t* message, int32_t length) override {
    if (SkippedForStop()) return;
    xdpudp::ProvideAction(anchor_, message, length);
  }

  void OnUnsupported(int32_t fieldId, int32_t requestType, int32_t length) override {
    RUNTIME_ERROR(loop_trace,
                  "***** Unsupported DCH request type %d packet size %d DCHshortProtoField %d "
                  "ignored\n",
                  requestType, length, fieldId);
  }

 private:
  bool SkippedForStop() {
    if (anchor_->ShutdownInProgress != 0) {
      RUNTIME_ERROR(loop_trace,
                    "Note: skipping automation request, %s DP shutdown is in progress\n",
                    anchor_->DPtypeName);
      return true;
    }
    if (anchor_->JobTermination == 1) {
      RUNTIME_ERROR(loop_trace, "Note: skipping automation request, %s DP has been shut down\n",
                    anchor_->DPtypeName);
      return true;
    }
    return false;
  }

  DCHcomm* comm_;
  DP_Anchor* anchor_;
};

}  // namespace

namespace xdpudp {

void RunReceiveLoop(DCHcomm* comm, uint8_t* buffer, int32_t size) {
  DP_Anchor* anchor = comm->pDPAB;
  if (comm->pTransport == nullptr || comm->pTransport->DCHreceive == nullptr) return;
  CollectorStream stream;
  CommSink sink(comm);
  int failures = 0;
  char statusText[64] = {};
  // A stop does not end the reader: the link's sign-off still waits for its replies. The
  // link closes the socket at its end, which ends the loop within a receive slice.
  while (CurrentSocket(comm) > 0) {
    int32_t ioStatus = 0;
    int32_t got = comm->pTransport->DCHreceive(comm, buffer, size, &ioStatus);
    if (got <= 0 && PartialMessageExpired(comm)) {
      RUNTIME_ERROR(loop_trace,
                    "Incomplete message of %lld bytes not finished within %d seconds, closing "
                    "the %s DP link to the data collector\n",
                    static_cast<long long>(stream.residual()), xdpudp::kPartialMessageSeconds,
                    anchor->DPtypeName);
      CloseLink(comm);
      break;
    }
    if (got <= 0) {
      if (ioStatus == ECONNRESET || (got == 0 && ioStatus == 0)) {
        CloseLink(comm);
        RUNTIME_ERROR(loop_trace,
                      "DP-to-DCH disconnect received for %s DP, setting CommHandle socket to 0\n",
                      anchor->DPtypeName);
        break;
      }
      if (CurrentSocket(comm) <= 0) break;
      if (++failures > kMaxReceiveFailures) {
        RUNTIME_ERROR(loop_trace,
                      "Error: DCH can not receive data from %s DP; attempted maximum of %d times\n",
                      anchor->DPtypeName, kMaxReceiveFailures);
        RUNTIME_ERROR(loop_trace,
                      "Possible cause: DP-to-DCH lost socket connectivity.  Closing "
                      "the link, the next request connects again\n");
        CloseLink(comm);
        break;
      }
      QAV0_GetCommStatusText(ioStatus, statusText);
      if (failures % 25 == 0) std::this_thread::sleep_for(std::chrono::seconds(1));
      if (ioStatus == EBADF || ioStatus == ENOTSOCK) {
        RUNTIME_ERROR(loop_trace, "***** DP-to-DCH socket no longer valid for %s DP.  Exiting...\n",
                      anchor->DPtypeName);
        break;
      }
      BSS1_GetLock(&comm->HandleLock);
      bool timedOut = ioStatus == EAGAIN || ioStatus == ETIMEDOUT;
      comm->status = timedOut ? QAVP_DCH_TIMED_OUT : QAVP_DCH_SEND_FAILED;
      BSS1_ReleaseLock(&comm->HandleLock);
      if (!timedOut)
        RUNTIME_ERROR(loop_trace, "***** DP-to-DCH communication error: %s, IOstatus: %d\n",
                      statusText, ioStatus);
      QAVP_SignalDCHreceiveStatus(comm);
      continue;
    }
    failures = 0;
    if (stream.Feed(buffer, static_cast<size_t>(got), sink) ==
        CollectorStream::Result::kBadLength) {
      RUNTIME_ERROR(loop_trace,
                    "Invalid receive data length %lld, closing the %s DP link to the data "
                    "collector\n",
                    static_cast<long long>(stream.badLength()), anchor->DPtypeName);
      CloseLink(comm);
      break;
    }
    // The deadline runs from the first bytes of a message, whatever trickles after them.
    if (stream.residual() == 0)
      comm->PartialMessageDeadline = 0;
    else if (comm->PartialMessageDeadline == 0)
      comm->PartialMessageDeadline = xdpudp::ClockSeconds() + kPartialMessageSeconds;
  }
  comm->PartialMessageDeadline = 0;
}

}  // namespace xdpudp
