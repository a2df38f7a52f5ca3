// What an engine build releases of its own when a provider anchor is released, before the
// anchor's applications and storage. Each build has its own file of it (this engine's in
// runtime/src, the older build's in extras/src).
#pragma once

struct DP_Anchor;

namespace xdpudp {

void ReleaseBuildResources(DP_Anchor* anchor);

}  // namespace xdpudp
