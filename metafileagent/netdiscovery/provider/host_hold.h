// The engine instance as the program hosting the provider (common-provider mode) sees it:
// published once its link runs, so that the host can register its routines on it, and
// kept until the host has stopped the provider, so that the host's handle never points
// at a released anchor.
#pragma once

struct DP_Anchor;

namespace qavsnmp {

// The start's anchor, once its link runs.
void PublishForHost(DP_Anchor* anchor);
// The published anchor, or null.
DP_Anchor* AnchorForHost();
// The host's stop: the instance's shutdown, as the console's SHUTDOWN runs it. False
// when nothing is published.
bool StopForHost();
// Before the release: in common-provider mode a published anchor stays until the host
// has stopped the provider; then nothing is published.
void WithdrawForHost(bool commonProvider);

}  // namespace qavsnmp
