// The eventfds the anchor's servers wait on beside their sockets. A wake-up writes one
// while its server may be ending; both sides hold the anchor's WakeFdLock, so that a
// write never meets a descriptor already closed or taken by another file.
#pragma once

#include <cstdint>

#include "xdpudp/anchor.h"

namespace xdpudp {

// Writes one wake-up into the slot's eventfd: 0 when written or when no server is
// there (the slot holds 0), else the errno of the failed write.
int WriteWakeFd(DP_Anchor* anchor, AtomicField<int32_t>* slot);
// Empties the slot and closes fd (when it is one), in one hold of the lock.
void ReleaseWakeFd(DP_Anchor* anchor, AtomicField<int32_t>* slot, int fd);

}  // namespace xdpudp
