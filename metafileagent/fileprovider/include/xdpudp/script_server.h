// The script server: one thread per script source, from its registration to its end. It
// waits for the source's registration and its script, brings it online, runs the script
// every SampleInterval seconds (or on each demand request of the collector), hands its
// rows on, ends the source after too many time-outs (QAVP_MAXSCRIPT_TIMEOUTS) and takes
// it offline.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

struct DP_Anchor;
struct ProcessEntry;
struct SourceEntry;

namespace xdpudp {

// The runtime table's ScriptServer: its argument is the process entry whose task argument
// is the source. Ends with the source given up (QAVP_EndSourceTask).
void ScriptServer(ProcessEntry* entry);

// The arguments' single quotes as double quotes: a lone single quote opens or closes a
// quoted section, two in a row stand for one single quote, every other character (double
// quotes too) stays.
std::string ConvertSingleToDoubleQuotes(std::string_view arguments);

// Rewrites the source's arguments by ConvertSingleToDoubleQuotes. 1 when done (also with
// no arguments), 0 without the provider's script block or the source's script entry.
int QAVP_ConvertSngleToDbl_Quotes(DP_Anchor* anchor, SourceEntry* source);

// Seconds of the last run to subtract from the next interval wait: its length, or 0 when
// that is negative or not less than the interval.
int ElapsedRunSeconds(time_t start, time_t stop, int sampleInterval);

// Whether a source ends for its time-outs: a limit of 1 or more that the count exceeds.
bool TimeoutLimitReached(int maxScriptTimeouts, int timeoutCount);

}  // namespace xdpudp
