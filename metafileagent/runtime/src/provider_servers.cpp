// The servers of each provider type.
#include "xdpudp/provider_servers.h"

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/scheduler.h"

namespace {

RAS1_EPB servers_trace = {"provider_servers", __FILE__, "XDPUDP", 0, 0};

// The file provider's sources each get a server thread once the file server is there;
// until then nothing is started.
int StartFileServers(DP_Anchor* anchor) {
  QAVP_TaskRoutine server = QAVP_RuntimeServicesTable().FileServer;
  if (server == nullptr) {
    RUNTIME_ERROR(servers_trace, "No file server is available: %s DP starts no file servers\n",
                  anchor->DPtypeName);
    return 1;
  }
  return QAVP_CheckAndStartFileServer(anchor, server) != 0 ? 1 : 0;
}

}  // namespace

namespace xdpudp {

bool ProviderTypeIsServed(int dpType) { return dpType == QAVP_DP_FILE || dpType == QAVP_DP_ODBC; }

int StartProviderEnvironment(DP_Anchor* anchor) {
  if (!StartCollectorLink(anchor)) return 0;
  if (QAVP_CreateProcess(anchor, -1, nullptr, QAVP_TaskPeriodical, 0, nullptr) == 0) {
    RUNTIME_ERROR(servers_trace, "***** Background periodical process startup failed for %s DP\n",
                  anchor->DPtypeName);
    return 0;
  }
  return 1;
}

int StartProviderServers(DP_Anchor* anchor) {
  switch (anchor->DPtype) {
    case QAVP_DP_FILE:
      return StartFileServers(anchor);
    case QAVP_DP_ODBC:
      // The database provider has no management block in this engine.
      RUNTIME_ERROR(
          servers_trace,
          "***** ODBCmanagementBlock not allocated. Unable to start ODBC Data Provider\n");
      return 1;
    default:
      RUNTIME_ERROR(servers_trace, "*****unsupported DP type: %d.  Exiting...\n", anchor->DPtype);
      return 0;
  }
}

}  // namespace xdpudp
