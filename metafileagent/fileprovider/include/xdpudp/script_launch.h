// One run of a script source: its command line as an argument vector (no command
// interpreter), three pipes, its environment with RUNCOUNT, LASTSTAMP and PREV_VALUE, the
// output read while it runs (converted to UTF-8 when it is not 7-bit) and cut into rows,
// its standard error in the provider log, its exit code and its time-out. Each run leads a
// process group of its own; a run that overruns its time-out or a stop ends the whole
// group, grandchildren included.
#pragma once

#include <string>
#include <vector>

struct DP_Anchor;
struct ProcessEntry;
struct SourceEntry;

namespace xdpudp {

struct ScriptOutputTarget;

// The words the source's command line splits into: the command text, the script path
// (in double quotes when it holds a blank) and the arguments, the whole cut at 4095
// characters. Empty when the line does not split (an open quote).
std::vector<std::string> ScriptCommandWords(const SourceEntry* source, std::string* line);

// 1 when the process ran and its output was read; 0 when the run could not be started.
// rows receives the output; its script and io are the source's own.
int QAVP_LaunchScript(DP_Anchor* anchor, ProcessEntry* task, SourceEntry* source,
                      ScriptOutputTarget& rows);

}  // namespace xdpudp
