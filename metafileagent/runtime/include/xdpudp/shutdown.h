// Shutdown of a data provider: every task told to end and waited for, then the
// provider's storage released.
#pragma once

#include <cstdint>

#include "xdpudp/exports.h"

struct DP_Anchor;

// Tells every task of the main anchor to end; waits for nothing.
void QAVP_ImmediateDPshutdown();
// Tells every task of the anchor to end and waits for them (at most the task bound).
// 1 when every task has ended, 0 when some remain. The SNMP provider's library stops its
// engine instance with it when its host stops it.
QAVENGINE_ENTRY int QAVP_ShutdownCleanUp(DP_Anchor* anchor, int releaseFlag);
// For a provider under a host whose tasks outlive its shutdown: the host's routines are
// dropped and a call of one under way is waited for (within a bound), so that none runs
// once the host's stop has returned.
QAVENGINE_ENTRY void QAVP_ForgetHostRoutines(DP_Anchor* anchor);
// Releases the anchor's applications, link handle and the anchor itself, unless tasks
// are still running, in which case everything stays in place. freeFlag is kept for the
// callers of the stand-alone provider.
QAVENGINE_ENTRY void QAVP_ReleaseGlobalResources(DP_Anchor* anchor, int freeFlag);

namespace xdpudp {

// How long shutdown waits for the provider's tasks, in seconds of the library's clock
// (xdpudp::SetClock).
inline constexpr int64_t kTaskEndBoundSeconds = 180;

}  // namespace xdpudp
