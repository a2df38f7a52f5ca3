// What the server task shares with the connection-sharing calls.
#pragma once

#include <cstdint>

struct DP_Anchor;
struct SourceEntry;

namespace qavengine::odbc {

// Clears the copies of the source's handle, disconnects and frees it, serialised with the
// other sources of its application and with collections on the handle.
void GiveUpConnection(DP_Anchor* anchor, SourceEntry* source);

// The part of a source's monitor entry that the other sources of its application change
// from their own threads (taking its connection over, clearing their copy of one that
// goes): read under the application's table lock, which those changes hold.
struct ConnectionShare {
  void* handle;
  int16_t shared;  // SharedHandle
};
ConnectionShare ShareOf(SourceEntry* source);

}  // namespace qavengine::odbc
