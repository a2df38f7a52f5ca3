// The data-collector link: the one task that talks to the data collector, and the
// queueing of sources to it by every other task.
#pragma once

#include <cstdint>

struct DCHcomm;
struct DP_Anchor;
struct ProcessEntry;
struct SourceEntry;

// The link task's routine; returns when the provider stops.
void QAVP_DCHclientRoutine(ProcessEntry* entry);

// Queues the source to the link (or, before the link runs, to the anchor's work queue
// for the scheduler to hand over); a source already pending is left as it is. It is
// pending (QueuedToDCH) in either queue until the link completes it.
void QAVP_EnqueueSourceToDCH(DP_Anchor* anchor, SourceEntry* source);
// Hands the sources queued before the link ran to the link, in their order; true when
// there were any and the link runs.
bool QAVP_HandWorkQueueToDCH(DP_Anchor* anchor);

namespace xdpudp {

// Queues the source and waits until the link has completed it, the provider stops or
// the caller is told to stop: the runtime's QAVP_QueueAndWaitDCHstatus, reached through
// the runtime table. It never returns while the source is in either queue, so that the
// caller may release it.
void QueueAndWaitForLink(DP_Anchor* anchor, ProcessEntry* ownEntry, SourceEntry* source);

// Starts the link task and waits, at most kLinkStartBoundMs, until it has published its
// communication handle; false when it did not.
bool StartCollectorLink(DP_Anchor* anchor);
inline constexpr int64_t kLinkStartBoundMs = 5000;
// One timed wait of a queueing caller (10 s) and the pause between waits (1 s).
inline constexpr int64_t kQueueWaitMs = 10000;
inline constexpr int64_t kQueuePauseMs = 1000;

// Runs the link's step for each source of the chain (through pNextIO), completes it and
// wakes its owner: one pass of the link task over what it took from its queue.
void ProcessLinkChain(DCHcomm* comm, ProcessEntry* entry, SourceEntry* chain);
// Takes the link entry's queue and processes it; tests step the link this way.
void StepLink(DCHcomm* comm, ProcessEntry* entry);

// The next request number: 1 to 2147483647, then 1 again.
int32_t NextDCHrequestNumber();
// The number that follows current in that order (1 after 0 and after 2147483647).
int32_t RequestNumberAfter(int32_t current);

}  // namespace xdpudp
