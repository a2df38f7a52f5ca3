// The automation server: the provider's one thread that takes action requests, drops
// duplicates and requests that do not fit the provider type, hands each other request to
// a worker of its type, releases the entries that come back done and decides whether the
// workers write provider log messages.
#pragma once

#include <cstdint>
#include <ctime>

struct DP_Anchor;
struct ActionEntry;
struct ProcessEntry;

// The thread's routine, started through QAVP_CreateProcess.
void QAVP_AutomationServer(ProcessEntry* entry);
// Queues the request to the running server, or to the anchor's pAutomationQueue while
// none runs (the server takes that chain over when it starts). Returns 1.
int QAVP_EnqueueActionToServer(DP_Anchor* anchor, ActionEntry* entry);

namespace xdpudp {

// Starts the server; true when its thread runs.
bool StartAutomationServer(DP_Anchor* anchor);

// The server's logging decision for one dispatched request: the new EnableActionLogging
// from the current one, the times its last wait began and ended (0: not yet), the
// request's name and whether QAVP_ACTION_LOGGING switched logging off.
int AdjustedActionLogging(int enabled, time_t lastActionTime, time_t currentActionTime,
                          const char* actionName, bool loggingSettingOff);
// Requests under this many seconds apart switch worker logging off ...
inline constexpr int kLoggingOffSeconds = 30;
// ... and a pause of more than this many switches it on again.
inline constexpr int kLoggingOnSeconds = 300;

}  // namespace xdpudp
