// The provider environment: the tasks every data provider shares (the data-collector
// link, the scheduler, the metafile server), started in order with their waits, before
// the provider thread starts the per-type servers.
#pragma once

#include <cstdint>

#include "xdpudp/exports.h"

struct DP_Anchor;

// 1 when the environment runs, 0 when the provider must not go on (the tasks already
// started keep running until shutdown).
QAVENGINE_ENTRY int QAVP_StartDataProviderEnvironment(DP_Anchor* anchor);
// 0 when this provider may start; 1 when another of its type runs on this system (its
// console port is taken) or the transport cannot be served.
int QAVP_CheckDPalreadyActive(DP_Anchor* anchor);

namespace xdpudp {

// The console port of a stand-alone provider of the type: the product profile's
// DP_PORT_OFFSET (decimal, null: 0) + 7700, or the QAVP_DPCONSOLE_PORT value when it is
// set (above 0), plus the type code.
int ConsolePort(int dpType, const char* portOffset, int64_t consolePortSetting);

// The location text of QAV_GEO_LOCATION, kept for the URL monitoring application; null
// when not set.
const char* GeoLocation();

// Starts the metafile server task with its argument (the server's host) and waits for its
// start-up signal, at most 5 s: true when the task did not report a failed start (its
// process entry is then released).
bool StartMetafileServer(DP_Anchor* anchor, const char* argument);

}  // namespace xdpudp
