// The provider log: numbered messages about what the provider does, written to the
// message log at once and published by the log server as rows of the table DPLOG of the
// provider's own application "ZJgent" (with its action status table ACTION).
#pragma once

struct DP_Anchor;

namespace xdpudp {

// Takes the provider log's source off the anchor and releases its process entry: the
// link's end.
void DetachProviderLogSource(DP_Anchor* anchor);

}  // namespace xdpudp
