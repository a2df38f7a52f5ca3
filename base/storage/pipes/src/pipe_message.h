// One message from a connected sender, and a monitor table's match for it. Both read only
// what they are given: the sender's datagrams and the caller's buffer and table.
#pragma once

#include <cstdint>

#include "qbsmem/malvomsg.h"

namespace qbsmem {

struct MessageRead {
  int32_t status = 0;  // 0, or 8 with error set
  int error = 0;
  uint32_t length = 0;  // without the NUL
};

// Reads datagrams into buffer (room bytes) until one ends with NUL. A sender that fills the
// room without a NUL, sends a datagram longer than the room, closes early or has not ended
// its message by the deadline (milliseconds from now) answers 8.
MessageRead ReadMessage(int connection, char* buffer, uint32_t room, int deadlineMilliseconds);

// The first entry whose text begins with the length bytes of the message (a longer message
// matches no shorter text; an empty message matches nothing); null when none does.
const MALVOMSG_Entry* MatchMessage(const MALVOMSG_Entry* table, const char* message,
                                   uint32_t length);

}  // namespace qbsmem
