// The provider's data-collector communication handle: what the link to the data
// collector keeps, here the host's routines, which the host may register while the
// link thread reads them.
#pragma once

#include <atomic>
#include <cstdint>

#include "xdpudp/provider_api.h"

struct DP_Anchor;

// Link kinds (CommType).
enum { QAVP_COMM_UNKNOWN = 0, QAVP_COMM_IN_PROCESS = 6 };

struct DCHcomm {
  DP_Anchor* pDPAB;
  int32_t CommType = QAVP_COMM_UNKNOWN;
  std::atomic<QAVP_DataCallbackRoutine> pDataCallbackFunc{nullptr};
  std::atomic<QAVP_StatusCallbackRoutine> pStatusCallbackFunc{nullptr};
  std::atomic<QAVP_MatchCallbackRoutine> pMatchCallbackFunc{nullptr};
};

namespace xdpudp {

// Takes the handle out of the anchor and frees it.
void ReleaseCommHandle(DP_Anchor* anchor);

}  // namespace xdpudp
