// The network symbolic name file and the node community file of the SNMP manager: each
// loaded once into a process-wide list with its own lock, and the look-ups over them.
// Records are at most QAVP_SNMP_FILE_RECORD_SIZE bytes; a longer one is refused whole.
#pragma once

#include <netinet/in.h>

#include "xdpudp/exports.h"

struct DP_Anchor;

inline constexpr int QAVP_SNMP_FILE_RECORD_SIZE = 1024;

// 1 when the network name list holds an entry after the load, else 0.
QAVENGINE_ENTRY int QAVP_LoadSNMPNetworkName();
QAVENGINE_ENTRY void QAVP_FreeSNMPNetworkNameList();
// New copies (free with QAV0_FreeStorage), or null.
QAVENGINE_ENTRY char* QAVP_LocateSNMPnetworkSymbolicName(sockaddr_in6 address);
char* QAVP_LocateNetworkBySymbolicName(const char* name);
// Gives every discovered network of the anchor its symbolic name from the list.
void QAVP_UpdateMonitorNetworkSymbolicName(DP_Anchor* anchor);

// 1 when the community list holds an entry after the load, else 0.
QAVENGINE_ENTRY int QAVP_LoadSNMPcommunityName();
QAVENGINE_ENTRY void QAVP_FreeSNMPcommunityNameList();
// The community stored for the node (valid until the list is released; callers copy
// it), or null.
QAVENGINE_ENTRY const char* QAVP_LocateSNMPnodeCommunityName(const sockaddr* address);
// Gives every target agent of the anchor's SNMP workers its community from the list.
void QAVP_UpdateMonitorNodeCommunity(DP_Anchor* anchor);
