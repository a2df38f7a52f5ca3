// Where a script source's script is and whether it can be opened: the PATH of its
// environment file, the scripts directory beside the work directory, and the wait for a
// script that is not there yet.
#pragma once

struct DP_Anchor;
struct IOEntry;
struct SourceEntry;

namespace xdpudp {

enum ScriptSearchType { kScriptFile = 1, kScriptEnvFile = 2 };

// Looks the script (type 1) or its environment file (type 2) up in the scripts directory:
// QAV_WORK_PATH (else QAVP_META_PATH), "../scripts/", the name; a name that would lead out
// of that directory is refused. 1 when found (the found path replaces pSourceString or
// pScriptEnvFile), else 0; nothing is searched while QAVP_SCRIPT_PATH is set.
int CheckScriptsDirectory(DP_Anchor* anchor, SourceEntry* source, int type);

// Completes a script name that is not fully qualified along the PATH item of the
// script's environment (";" or ":" separated; empty and "." entries are never searched),
// then in the scripts directory. 1, or 0 only when a buffer cannot be had.
int CheckPATHForScript(IOEntry* io);

// Completes the script's path, sizes and makes the I/O buffers, and waits (timed waits on
// the task's condition, so a stop ends them; the I/O entry's EntryLock is not held while
// waiting) until the script file opens for reading. 1 when it opened and no stop came.
int WaitScriptReadyForMonitor(IOEntry* io);

}  // namespace xdpudp
