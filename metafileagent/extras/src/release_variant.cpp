// The older build's database environment and management block go with the anchor.
#include "xdpudp/release_variant.h"

#include "xdpudp/anchor.h"
#include "xdpudp/legacy_stubs.h"

namespace xdpudp {

void ReleaseBuildResources(DP_Anchor* anchor) {
  QAVP_SQLFreeEnv(anchor);
  QAVP_ReleaseOMB(anchor, anchor != nullptr ? anchor->ODBCmanagementBlock : nullptr);
}

}  // namespace xdpudp
