// The data-collector communication handle of a provider.
#include "xdpudp/dch_comm.h"

#include <new>

#include "xdpudp/anchor.h"

namespace xdpudp {

bool PublishCommHandle(DP_Anchor* anchor) {
  auto* comm = new (std::nothrow) DCHcomm();
  if (comm == nullptr) return false;
  comm->pDPAB = anchor;
  anchor->CommHandle = comm;  // a registration after this store finds the handle
  return true;
}

void ReleaseCommHandle(DP_Anchor* anchor) {
  DCHcomm* comm = anchor->CommHandle.Exchange(nullptr);
  delete comm;
}

}  // namespace xdpudp
