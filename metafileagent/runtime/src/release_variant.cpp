// This engine keeps nothing of its own beside the anchor's.
#include "xdpudp/release_variant.h"

namespace xdpudp {

void ReleaseBuildResources(DP_Anchor* /*anchor*/) {}

}  // namespace xdpudp
