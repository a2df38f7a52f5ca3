// Postponed offline: while the data of a source's last row has not expired, the collector
// keeps showing it, so the link parks a copy of the source on the anchor's offline queue
// instead of sending its offline; the scheduler hands the copy back once its time has come,
// and a source that comes online before then takes its copy back.
//
// A parked copy holds its own copies of what the offline step and the take-back read
// (handle, expiry, type, table, source string and name, the pending action entry) and
// shares no storage with its source; its CopySource names the source (cleared when the
// source is released). The source keeps its rate lists: they are freed when the delayed
// offline is sent.
#pragma once

#include <ctime>

struct DP_Anchor;
struct SourceEntry;
struct DCHcomm;
struct ProcessEntry;

// Unlinks copy from the anchor's offline queue; 1 when it was there, else 0. Does not
// free it.
int QAVP_RemoveSourceFromWaitQueue(DP_Anchor* anchor, SourceEntry* copy);
// Gives the redirected sources of the source's application that take the source's input
// and carry its name at least its expiry time; 1.
int QAVP_SetDataExpireTimeForDependentSources(DP_Anchor* anchor, SourceEntry* source);

namespace xdpudp {

// The link's offline step (state Inactive) for a source or a parked copy; true when the
// source was a parked copy taken off the queue, which the link frees once it has
// completed it.
bool OfflineStep(DCHcomm* comm, ProcessEntry* link, SourceEntry* source);
// The unregister step (state Unregister): the offline of every parked copy of the
// source's application, then dp_unregister; the source becomes Initial.
void UnregisterStep(DCHcomm* comm, SourceEntry* source);
// First part of the online step: takes back the source's parked copy (and frees the
// copies that depend on it). True when the collector still has the source online: the
// source is Active and nothing is to be sent.
bool TakeBackParkedCopy(DP_Anchor* anchor, SourceEntry* source);
// The scheduler's part: the first copy whose data has expired by now and that is not yet
// Inactive becomes Inactive and is queued to the link; true when one was.
bool HandBackExpiredCopy(DP_Anchor* anchor, time_t now);
// Frees a copy that is off the queue.
void FreeParkedCopy(SourceEntry* copy);
// Frees every copy still parked (provider release).
void ReleaseOfflineQueue(DP_Anchor* anchor);
// Copies on the queue.
int ParkedCopyCount(DP_Anchor* anchor);

}  // namespace xdpudp
