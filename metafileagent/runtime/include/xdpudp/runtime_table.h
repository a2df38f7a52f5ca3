// The runtime's routines in the model's table of runtime calls.
#pragma once

#include "xdpudp/exports.h"

struct DP_Anchor;
struct QAVP_RuntimeServices;

// xdpudp::RegisterRuntimeTable under a C name, for a library that runs an engine instance
// of the older build (the SNMP provider's) before that instance starts.
QAVENGINE_ENTRY void QAVP_RegisterRuntimeTable();

namespace xdpudp {

// The runtime's table: its own server starts, with placeholders that trace and fail for
// the routines of the providers this engine has no servers for. Slots of rooms not built
// yet stay empty.
QAVP_RuntimeServices RuntimeTable();
// Registers the runtime's table, with the provider rooms' routines added, in place of
// whatever was registered.
void RegisterRuntimeTable();
// Adds the routines of the provider rooms above the runtime (file provider, ...) to the
// table. Defined by the engine's list of rooms (builds/), which every program linking
// the runtime links with it.
void AddProviderRoomRoutines(QAVP_RuntimeServices& table);

}  // namespace xdpudp
