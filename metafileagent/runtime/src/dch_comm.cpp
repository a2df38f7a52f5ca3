// The data-collector communication handle of a provider.
#include "xdpudp/dch_comm.h"

#include <new>

#include "xdpudp/anchor.h"

namespace xdpudp {

void ReleaseCommHandle(DP_Anchor* anchor) {
  DCHcomm* comm = anchor->CommHandle.Exchange(nullptr);
  delete comm;
}

}  // namespace xdpudp
