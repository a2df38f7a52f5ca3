// The managed node requests of DP_CONFIG (MNLADD and MNLREMOVE), the identity query of a
// node and the automatic start and stop of MIB collection for the node's applications.
#pragma once

#include "xdpudp/exports.h"

struct DP_Anchor;
struct ActionEntry;
struct ManagedNodeEntry;

// A request names at most this many nodes; names are at most 255 characters.
inline constexpr int QAVP_MNL_REQUEST_NODES = 1024;
inline constexpr int QAVP_MNL_NODE_NAME_SIZE = 255;

// MNLADD or MNLREMOVE with its parameter ("LIST=name NODE=a,b,..."): status -1 and the
// last failure's text in the entry's result on failure; the entry's result buffer is the
// dispatcher's (257 bytes).
void QAVP_ManagedNodeListRequest(DP_Anchor* anchor, ActionEntry* entry, const char* name,
                                 const char* parameter);
// Resolves the node's name (port 161) and asks sysServices.0, sysDescr.0 and
// sysObjectID.0, answers accepted from any sender: 1 when all three came.
int QAVP_RetrieveManagedNodeIdentity(ManagedNodeEntry* node, int freeOnFailure);
// Automatic-start actions that start (or stop) collection of every table of the loaded
// SNMP applications describing the node.
QAVENGINE_ENTRY void QAVP_AutoStartMIBcollection(DP_Anchor* anchor, ManagedNodeEntry* node);
void QAVP_AutoStopMIBcollection(DP_Anchor* anchor, ManagedNodeEntry* node);
