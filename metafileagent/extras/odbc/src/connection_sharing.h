// What the server task shares with the connection-sharing calls.
#pragma once

struct DP_Anchor;
struct SourceEntry;

namespace qavengine::odbc {

// Clears the copies of the source's handle, disconnects and frees it, serialised with the
// other sources of its application and with collections on the handle.
void GiveUpConnection(DP_Anchor* anchor, SourceEntry* source);

}  // namespace qavengine::odbc
