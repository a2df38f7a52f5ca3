// The provider's data-collector communication handle: what the link to the data
// collector keeps (its kind, socket and address, the status of the last request and the
// handshake with the receive task), and the host's routines, which the host may
// register while the link thread reads them.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>

#include "qfn/bss1.h"
#include "qth/pthread.h"
#include "xdpudp/provider_api.h"

struct DP_Anchor;

// Link kinds (CommType).
enum {
  QAVP_COMM_UNKNOWN = 0,
  QAVP_COMM_TCP_REFUSED = 1,
  QAVP_COMM_TCP = 2,
  QAVP_COMM_TCP_REFUSED_AGAIN = 3,
  QAVP_COMM_IN_PROCESS = 6,
};

struct DCHcomm {
  DP_Anchor* pDPAB = nullptr;
  int32_t CommType = QAVP_COMM_UNKNOWN;
  std::atomic<QAVP_DataCallbackRoutine> pDataCallbackFunc{nullptr};
  std::atomic<QAVP_StatusCallbackRoutine> pStatusCallbackFunc{nullptr};
  std::atomic<QAVP_MatchCallbackRoutine> pMatchCallbackFunc{nullptr};
  int32_t socket = 0;  // the connected stream socket; 0 when none
  sockaddr_in6 DCHaddr{};
  uint8_t SendBuffer[512] = {};
  int32_t TransSeqNumb = 0;
  int32_t status = 0;
  uint32_t handle = 0;
  int16_t ReceiveOutstanding = 0;
  // Held by the receive task for its whole life: taking it waits for the task's end.
  qth::pthread_mutex_t ReceiveTaskMutex{};
  // Held by the link thread except while it waits on the condition.
  qth::pthread_mutex_t DCHClientSignalMutex{};
  qth::pthread_cond_t DCHClientSignalCondition{};
  int16_t ReceiveTaskStarted = 0;  // under DCHClientSignalMutex: 1 runs, -1 failed
  std::atomic<int> LinkStart{0};   // the link thread's start: 1 up, -1 failed
  BSS1_Lock HandleLock{};          // status, handle, ReceiveOutstanding, socket, CommType
};

namespace xdpudp {

// Takes the handle out of the anchor and frees it.
void ReleaseCommHandle(DP_Anchor* anchor);

}  // namespace xdpudp
