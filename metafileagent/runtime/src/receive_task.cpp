// The data-collector receive task's start and end, and the wake-up of a waiting sender.
#include "xdpudp/receive_task.h"

#include <unistd.h>

#include <cerrno>

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/receive_loop.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB receive_trace = {"receive_task", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int32_t kReceiveBufferSize = 4096;
constexpr int32_t kStatusTextSize = 64;

// The start signal the transport waits for: 1 the task runs, -1 it could not.
void Announce(DCHcomm* comm, int16_t started) {
  qth::pthread_mutex_lock(&comm->DCHClientSignalMutex);
  comm->ReceiveTaskStarted = started;
  qth::pthread_cond_signal(&comm->DCHClientSignalCondition);
  qth::pthread_mutex_unlock(&comm->DCHClientSignalMutex);
}

}  // namespace

void* QAVP_DCHreceiveDataTask(void* argument) {
  auto* comm = static_cast<DCHcomm*>(argument);
  DP_Anchor* anchor = comm->pDPAB;
  // Held first, so that the link's wait for the task's end also covers a failed start.
  qth::pthread_mutex_lock(&comm->ReceiveTaskMutex);
  auto* buffer = static_cast<uint8_t*>(QAV0_GetStorage(kReceiveBufferSize));
  char* statusText =
      buffer != nullptr ? static_cast<char*>(QAV0_GetStorage(kStatusTextSize)) : nullptr;
  if (buffer == nullptr || statusText == nullptr) {
    RUNTIME_ERROR(receive_trace, "****Error: Unable to allocate DCH receive buffer for length %d\n",
                  buffer == nullptr ? kReceiveBufferSize : kStatusTextSize);
    QAV0_FreeStorage(&buffer);
    Announce(comm, -1);
    qth::pthread_mutex_unlock(&comm->ReceiveTaskMutex);
    return nullptr;
  }
  Announce(comm, 1);
  // Only a socket link has something to read; the in-process collector answers every
  // request as it is sent, so the task has no socket and ends here.
  xdpudp::RunReceiveLoop(comm, buffer, kReceiveBufferSize);
  QAV0_FreeStorage(&buffer);
  QAV0_FreeStorage(&statusText);
  BSS1_GetLock(&comm->HandleLock);
  if (comm->socket > 0) {
    close(comm->socket);
    comm->socket = 0;
  }
  BSS1_ReleaseLock(&comm->HandleLock);
  RUNTIME_ERROR(receive_trace, ">>>>> DCH data receive process ended for %s DP. Thread: %X\n",
                anchor->DPtypeName, static_cast<unsigned>(BSS1_ThreadID()));
  qth::pthread_mutex_unlock(&comm->ReceiveTaskMutex);
  return nullptr;
}

int QAVP_StartReceiveTask(DCHcomm* comm) {
  comm->ReceiveTaskStarted = 0;
  qth::pthread_t thread{};
  if (QAV0_CreateThread(QAVP_DCHreceiveDataTask, comm, 1, &thread) != 0) {
    // The provider does not start; the host process goes on.
    RUNTIME_ERROR(receive_trace,
                  "***** ABORT! DCH inbound data receive task creation failed. Errno %d, "
                  "Exiting...\n",
                  errno);
    return 0;
  }
  // The task always gives its signal, so this wait ends.
  while (comm->ReceiveTaskStarted == 0)
    qth::pthread_cond_wait(&comm->DCHClientSignalCondition, &comm->DCHClientSignalMutex);
  return comm->ReceiveTaskStarted > 0 ? 1 : 0;
}

void QAVP_GNX_WaitDCHcomeOnline(DCHcomm* comm) {
  BSS1_GetLock(&comm->HandleLock);
  comm->CommType = QAVP_COMM_IN_PROCESS;
  comm->socket = 0;
  BSS1_ReleaseLock(&comm->HandleLock);
  QAVP_StartReceiveTask(comm);
}

void QAVP_SignalDCHreceiveStatus(DCHcomm* comm) {
  BSS1_GetLock(&comm->HandleLock);
  bool outstanding = comm->ReceiveOutstanding == 1;
  BSS1_ReleaseLock(&comm->HandleLock);
  if (!outstanding) return;
  qth::pthread_mutex_lock(&comm->DCHClientSignalMutex);
  comm->ReceiveOutstanding = 0;
  qth::pthread_cond_signal(&comm->DCHClientSignalCondition);
  qth::pthread_mutex_unlock(&comm->DCHClientSignalMutex);
}
