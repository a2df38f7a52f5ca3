// The scheduler's side of summaries: whether a source's open interval is to be written
// now, by the clock, and the reset of a source that went offline.
#pragma once

#include <cstdint>
#include <ctime>

struct SourceEntry;

namespace xdpudp {

// The seconds after the provider's start before the scheduler looks at summaries, and
// the age of a batch-mode interval that is written whatever its length.
inline constexpr time_t kSummaryCheckSeconds = 300;

// Decides for a source with a summary block whether its open interval ends now (the
// interval's length since its latest row, or in force mode since the forced interval's
// start; at minute 0 of the hour a forced interval of a divisor of the hour is written
// once for that hour). When it does, the source's EndBatchSummary is set and true is
// returned: the caller then hands the source to the link in state Output. scanInterval
// is the scheduler's current interval in seconds.
bool RequestSummaryIfDue(SourceEntry* source, time_t now, int64_t scanInterval);

// dp_offline: the source's summary block forgets its interval (counters, times, force
// mode) and frees its array; the source's end-of-interval request is cleared.
void ResetSummaryInterval(SourceEntry* source);

}  // namespace xdpudp
