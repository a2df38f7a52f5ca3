// A stand-alone provider program's life: one pass runs until the provider is told to
// end or the link to its data collector is lost, and a lost collector starts the
// provider again.
#pragma once

struct ApplicationEntry;
struct DP_Anchor;
struct ProcessEntry;

namespace xdpudp {

// Waits until the pass ends (RestartDP, JobTermination or ShutdownInProgress set), then
// ends the pass's tasks. A stand-alone program is ended with QAVP_ImmediateDPshutdown.
void RunStandalonePass(DP_Anchor* anchor);

// The scheduler's lost-collector step of a stand-alone provider: a TCP connection that
// had been made and that the collector closed (socket 0, status -3, CommType 2) sets
// RestartDP and tells the scheduler itself to stop. True when it did.
bool NoteLostCollector(DP_Anchor* anchor, ProcessEntry* scheduler);

// The start of a pass after a lost collector: the new connection's collector may not know
// the provider's applications, so every application that had been registered registers
// again (an application the collector still knows goes on as registered, a deferred one
// is left to the scheduler) and its sources, without their old handles, wait in state
// Ready for their servers' dp_online. Runs on the provider thread once the link is up.
void RedriveApplications(DP_Anchor* anchor);

// Every source of the application is to be registered and brought online anew: none
// keeps the handle of the old connection, nor a place in the ended link's queue (state
// Pending).
void ResetApplicationSources(ApplicationEntry* application);

// How often the pass looks whether it has ended.
inline constexpr int kStandalonePassPollMs = 50;

}  // namespace xdpudp
