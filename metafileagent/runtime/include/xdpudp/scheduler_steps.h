// The steps of one scheduler pass that are due by time rather than by input: file
// wake-ups, delayed registrations, the test of socket partners and summaries (the expiry of
// parked offline copies is the offline queue's, xdpudp/offline_queue.h). Each step is one call, so
// that a test drives it on its own thread.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <ctime>

#include "xdpudp/scheduler.h"

struct DP_Anchor;

namespace xdpudp {

// Wakes the file tasks that wait for their file or have it open while their source is
// Ready; counts the wake-ups in fileWakeups (back to 0 past the delay cycles, or when a
// pass wakes none). The activity it adds (0 or 1).
int WakeFileTasks(DP_Anchor* anchor, const ScanSettings& settings, int64_t& fileWakeups,
                  bool stopping);

// Hands the provider log's source to the link when its registration or online waits,
// else the first source of each application whose registration was deferred. The
// number of sources handed over.
int HandOverDelayedRegistrations(DP_Anchor* anchor);

// Expires the UDP partners whose contact time has passed and, once the outage window
// has gone by since lastTcpTest, tests each TCP partner with a connect; a partner that
// does not answer is disconnected once its data has expired (QAVP_TCP_DISCONNECT_BY_TTL
// exactly "Y"). The activity it adds.
int TestSocketPartners(DP_Anchor* anchor, const ScanSettings& settings, time_t now,
                       time_t& lastTcpTest);

// Hands every summarised source whose open interval ends now by the clock (the row
// path decides, through its hooks) to the link in state Output, walking the
// applications that are not being deleted, their tables and their sources under their
// locks. The number handed over.
int RequestDueSummaries(DP_Anchor* anchor, time_t now, int64_t scanInterval);
// The scheduler looks at summaries from this long after its start, or at once when some
// table forces its intervals.
inline constexpr time_t kSummaryStartDelaySeconds = 300;

// Connects a stream socket to the address without blocking, waiting at most timeoutMs:
// 0 when the partner answered, else the error (ETIMEDOUT when the wait ran out).
int ProbePartner(const sockaddr_in6& address, int timeoutMs);
inline constexpr int kPartnerProbeMs = 2000;

}  // namespace xdpudp
