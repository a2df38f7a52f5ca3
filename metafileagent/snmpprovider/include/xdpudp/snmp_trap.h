// SNMPv1 traps of situation events (the action "TRAPEMIT"): the trap destinations and the
// emitter.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "xdpudp/exports.h"

struct DP_Anchor;
struct ActionEntry;

// The enterprise of the suite's own traps and identifiers.
inline constexpr const char* QAVP_TRAP_ENTERPRISE = "1.3.6.1.4.1.32473";
inline constexpr int QAVP_TRAP_DEFAULT_PORT = 162;
inline constexpr int QAVP_TRAP_RESULT_SIZE = 256;

// The destinations of a comma-separated text ("host[port]", default port 162) as an array
// of 28-byte socket addresses in new storage (free with QAV0_FreeStorage); an entry that is
// empty or does not resolve stays zero. Null with *count 0 when text is null.
sockaddr_in6* QAVP_ConstructTrapDestinationArray(const char* text, int* count);

// The provider's default destinations, from QAVP_TRAP_DESTINATION, built once and kept to
// process end.
const sockaddr_in6* QAVP_DefaultTrapDestinations(int* count);

// Sends the trap the action's parameter describes to its DEST( list or the default
// destinations; sets the action's status (0 sent, 14 no destination, 15 or -1 the send
// failed), result text and result length. Nothing changes without a parameter. The
// standalone SNMP library sends its traps through it too.
QAVENGINE_ENTRY void QAVP_EmitSNMPtrap(DP_Anchor* anchor, ActionEntry* entry);
