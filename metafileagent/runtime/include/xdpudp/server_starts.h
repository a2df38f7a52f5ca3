// The starts of the per-source servers: one server task for each source that is ready
// (or pending) and has none, walked over the I/O chain of the server's kind.
#pragma once

#include "xdpudp/process_entry.h"

struct DP_Anchor;

namespace xdpudp {

// The runtime's routines behind QAVP_CheckAndStartFileServer and its script and database
// siblings (the model's table). A source gets its task under its EntryLock, inside the
// chain's lock, so a second walk never starts another and the task cannot end before
// it is recorded. 0 when the provider cannot run servers of the kind, else 1.
int CheckAndStartFileServer(DP_Anchor* anchor, QAVP_TaskRoutine routine);
int CheckAndStartScriptServer(DP_Anchor* anchor, QAVP_TaskRoutine routine);
int CheckAndStartODBCserver(DP_Anchor* anchor, QAVP_TaskRoutine routine);

}  // namespace xdpudp

// The number of entries in the script I/O chain.
int QAVP_GetScriptCount(DP_Anchor* anchor);
