// The provider's data-collector communication handle: what the link to the data
// collector keeps (its transport, the status of the last request, the buffer of the
// fixed-size requests) and the host's routines, which the host may register while the
// link thread reads them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

#include "qfn/bss1.h"
#include "qth/pthread.h"
#include "xdpudp/provider_api.h"

struct DP_Anchor;
struct DCHcomm;
struct SourceEntry;

// Link kinds (CommType).
enum {
  QAVP_COMM_UNKNOWN = 0,
  QAVP_COMM_NO_CONNECTION = 1,    // no TCP connection to the collector's port was made
  QAVP_COMM_TCP = 2,              // TCP connection established
  QAVP_COMM_NO_CONNECTION_2 = 3,  // still none after a second attempt
  QAVP_COMM_IN_PROCESS = 6,       // the host is the collector
};

// Collector statuses (status).
enum {
  QAVP_DCH_OK = 0,
  QAVP_DCH_ALREADY_KNOWN = 1,
  QAVP_DCH_SYNC_REQUIRED = 2,
  QAVP_DCH_APPL_NOT_FOUND = 4,
  QAVP_DCH_SEND_AGAIN = 7,
  QAVP_DCH_SEND_FAILED = -1,
  QAVP_DCH_TIMED_OUT = -2,
  QAVP_DCH_CLOSED = -3,
};

// How the link reaches its collector. DCHsend returns the bytes that went out; when fewer
// than asked, the transport leaves the error number in the handle's IOstatus. DCHreceive
// (the receive task's) returns the bytes read, or 0 or less with the error number in
// ioStatus; a transport that receives nothing leaves it null.
struct DCHtransport {
  void (*WaitDCHcomeOnline)(DCHcomm* comm);
  void (*HandleDCHdisconnect)(DCHcomm* comm);
  int32_t (*DCHsend)(DCHcomm* comm, uint8_t* message, int32_t length);
  int32_t (*DCHreceive)(DCHcomm* comm, uint8_t* buffer, int32_t size, int32_t* ioStatus);
};

inline constexpr int kDCHsendBufferSize = 512;
// One period of a request's wait for its reply; the requests count their waits in them.
inline constexpr int kReplyWaitPeriodMs = 3000;

struct DCHcomm {
  DCHcomm();
  ~DCHcomm();
  DCHcomm(const DCHcomm&) = delete;
  DCHcomm& operator=(const DCHcomm&) = delete;

  DP_Anchor* pDPAB = nullptr;
  const DCHtransport* pTransport = nullptr;
  int32_t CommType = QAVP_COMM_UNKNOWN;
  int32_t socket = 0;
  int32_t IOstatus = 0;
  int32_t TransSeqNumb = 0;  // request number of the request in flight, 0 when none
  int32_t status = 0;
  uint32_t handle = 0;
  int16_t ReceiveOutstanding = 0;
  BSS1_Lock HandleLock;  // status, handle, ReceiveOutstanding, socket and CommType as a set
  // Held by the link thread except while it waits for a reply on the condition.
  qth::pthread_mutex_t DCHClientSignalMutex;
  qth::pthread_cond_t DCHClientSignalCondition;
  // Held by the receive task for its whole life: taking it waits for the task's end.
  qth::pthread_mutex_t ReceiveTaskMutex;
  int16_t ReceiveTaskStarted = 0;  // under DCHClientSignalMutex: 1 runs, -1 could not
  // The receive task's own: while it holds part of a message, the clock second
  // (xdpudp::ClockSeconds) by which the rest must have come, else 0. A receive that waits
  // past it ends with ETIMEDOUT.
  time_t PartialMessageDeadline = 0;
  std::atomic<int> LinkStart{0};   // the link thread's start: 1 up, -1 failed
  // The link thread's own: while set (its sign-off), no request waits for its reply, is
  // sent again or retried past this time.
  std::chrono::steady_clock::time_point RequestDeadline{};
  // The link thread's own: the source it steps, whose lock it holds meanwhile. The
  // in-process host's decoders, which run on that thread, take the lock of any other
  // source whose name they read, never this one's again.
  SourceEntry* pSteppedSource = nullptr;
  // kReplyWaitPeriodMs, but in tests, which shorten it instead of waiting out the periods.
  std::atomic<int> ReplyWaitPeriodMs{kReplyWaitPeriodMs};
  uint8_t SendBuffer[kDCHsendBufferSize] = {};
  std::atomic<QAVP_DataCallbackRoutine> pDataCallbackFunc{nullptr};
  std::atomic<QAVP_StatusCallbackRoutine> pStatusCallbackFunc{nullptr};
  std::atomic<QAVP_MatchCallbackRoutine> pMatchCallbackFunc{nullptr};
  std::atomic<int> HostCallsRunning{0};  // calls of the host's routines under way
};

namespace xdpudp {

// Counts a call of the host's routines for its scope; taken before the routine is read
// from the handle, so that a stop that drops the routines and then sees no call under
// way knows that none can start.
class HostCallScope {
 public:
  explicit HostCallScope(DCHcomm* comm) : comm_(comm) {
    if (comm_ != nullptr) comm_->HostCallsRunning.fetch_add(1);
  }
  ~HostCallScope() {
    if (comm_ != nullptr) comm_->HostCallsRunning.fetch_sub(1);
  }
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;

 private:
  DCHcomm* comm_;
};

// Takes the handle out of the anchor and frees it.
void ReleaseCommHandle(DP_Anchor* anchor);

}  // namespace xdpudp
