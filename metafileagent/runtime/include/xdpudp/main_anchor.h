// The process's main anchor: the one data provider that runs in the process.
#pragma once

#include <mutex>

#include "xdpudp/exports.h"

struct DP_Anchor;

// The main anchor (traced when it is null or of another type).
DP_Anchor* QAVP_GetMainDPanchor(int dpType);
// Makes a non-null anchor the main anchor; null is ignored.
QAVENGINE_ENTRY void QAVP_SetupMainDPanchor(DP_Anchor* anchor);
// Clears the main anchor when it is this anchor (its release).
void QAVP_ClearMainDPanchor(DP_Anchor* anchor);

namespace xdpudp {

// The main anchor whatever provider type it serves, or null; nothing is traced.
DP_Anchor* MainDPanchor();

// Held across a start's test of the main anchor, the provider's start-up and the
// setting of the main anchor, and across a stop's release, so that two starts at once
// give one provider.
std::mutex& ProviderStartLock();

}  // namespace xdpudp
