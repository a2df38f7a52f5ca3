// The provider's data-collector communication handle: what the link to the data
// collector keeps, here the host's routines, which the host may register while the
// link thread reads them.
#pragma once

#include <atomic>

#include "xdpudp/provider_api.h"

struct DP_Anchor;

struct DCHcomm {
  DP_Anchor* pDPAB;
  std::atomic<QAVP_DataCallbackRoutine> pDataCallbackFunc{nullptr};
  std::atomic<QAVP_StatusCallbackRoutine> pStatusCallbackFunc{nullptr};
  std::atomic<QAVP_MatchCallbackRoutine> pMatchCallbackFunc{nullptr};
};

namespace xdpudp {

// Makes the anchor's handle and publishes it in CommHandle; false without storage.
bool PublishCommHandle(DP_Anchor* anchor);
// Takes the handle out of the anchor and frees it.
void ReleaseCommHandle(DP_Anchor* anchor);

}  // namespace xdpudp
