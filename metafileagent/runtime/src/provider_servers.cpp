// The servers of each provider type.
#include "xdpudp/provider_servers.h"

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/script_management_block.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB servers_trace = {"provider_servers", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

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

// Each script source gets its server thread once the anchor has its settings block.
int StartScriptServers(DP_Anchor* anchor) {
  if (QAVP_InitializeScriptMB(anchor) == nullptr) {
    RUNTIME_ERROR(servers_trace,
                  "***** ScriptManagementBlock not allocated. Unable to start Script Data "
                  "Provider\n");
    return 1;
  }
  QAVP_TaskRoutine server = QAVP_RuntimeServicesTable().ScriptServer;
  return QAVP_CheckAndStartScriptServer(anchor, server) != 0 ? 1 : 0;
}

// The socket provider's one server thread, once the socket server is in the runtime table.
int StartSocketServer(DP_Anchor* anchor) {
  QAVP_TaskRoutine server = QAVP_RuntimeServicesTable().SocketServer;
  if (server == nullptr ||
      QAVP_CreateProcess(anchor, anchor->DPtype, nullptr, server, 0, nullptr) == 0) {
    RUNTIME_ERROR(servers_trace, "***** Socket server process startup failed for %s DP\n",
                  anchor->DPtypeName);
    return 0;
  }
  return 1;
}

// The post provider's one server thread, once the post server is in the runtime table.
int StartPostServer(DP_Anchor* anchor) {
  QAVP_TaskRoutine server = QAVP_RuntimeServicesTable().PostServer;
  if (server == nullptr ||
      QAVP_CreateProcess(anchor, anchor->DPtype, nullptr, server, 0, nullptr) == 0) {
    RUNTIME_ERROR(servers_trace, "***** Post DP server process startup failed.\n");
    return 0;
  }
  return 1;
}

// The API provider's server thread (APIS, and ASFS beside its socket server).
int StartApiServer(DP_Anchor* anchor) {
  QAVP_TaskRoutine server = QAVP_RuntimeServicesTable().SOCKpgmAPIServer;
  if (server == nullptr ||
      QAVP_CreateProcess(anchor, anchor->DPtype, nullptr, server, 0, nullptr) == 0) {
    RUNTIME_ERROR(servers_trace, "***** API server process startup failed for %s DP\n",
                  anchor->DPtypeName);
    return 0;
  }
  return 1;
}

// URL monitoring: its management block, then the HTTP manager task.
int StartHTTPmanager(DP_Anchor* anchor) {
  const QAVP_RuntimeServices& table = QAVP_RuntimeServicesTable();
  if (table.InitializeUMB != nullptr) table.InitializeUMB(anchor);
  if (table.HTTPmanagerTask == nullptr ||
      QAVP_CreateProcess(anchor, anchor->DPtype, nullptr, table.HTTPmanagerTask, 0, nullptr) == 0) {
    RUNTIME_ERROR(servers_trace, "***** HTTP DP manager process startup failed.\n");
    return 0;
  }
  return 1;
}

}  // namespace

namespace xdpudp {

bool ProviderTypeIsServed(int dpType) {
  return dpType == QAVP_DP_FILE || dpType == QAVP_DP_ODBC || dpType == QAVP_DP_SCRP ||
         dpType == QAVP_DP_SOCK || dpType == QAVP_DP_HTTP || dpType == QAVP_DP_APIS ||
         dpType == QAVP_DP_ASFS || dpType == QAVP_DP_POST;
}

int StartProviderServers(DP_Anchor* anchor) {
  switch (anchor->DPtype) {
    case QAVP_DP_FILE:
      return StartFileServers(anchor);
    case QAVP_DP_SCRP:
      return StartScriptServers(anchor);
    case QAVP_DP_SOCK:
      return StartSocketServer(anchor);
    case QAVP_DP_POST:
      return StartPostServer(anchor);
    case QAVP_DP_APIS:
      return StartApiServer(anchor);
    case QAVP_DP_ASFS:
      // A pass after a lost collector finds its file and script sources loaded already:
      // they get their servers here, as the load gave them theirs on the first pass.
      if (StartApiServer(anchor) == 0 || StartSocketServer(anchor) == 0) return 0;
      StartFileServers(anchor);
      QAVP_CheckAndStartScriptServer(anchor, QAVP_RuntimeServicesTable().ScriptServer);
      return 1;
    case QAVP_DP_HTTP:
      return StartHTTPmanager(anchor);
    case QAVP_DP_ODBC:
      // Only the older build makes a management block; its sources then get their tasks.
      if (QAVP_InitializeOMB(anchor) != nullptr) {
        QAVP_CheckAndStartODBCserver(anchor, QAVP_ODBCserver);
        return 1;
      }
      RUNTIME_ERROR(
          servers_trace,
          "***** ODBCmanagementBlock not allocated. Unable to start ODBC Data Provider\n");
      return 1;
    default:
      RUNTIME_ERROR(servers_trace, "*****unsupported DP type: %d.  Exiting...\n", anchor->DPtype);
      return 0;
  }
}

void StartConsoleService(DP_Anchor* anchor) {
  QAVP_TaskRoutine server = nullptr;
  switch (anchor->DPtype) {
    case QAVP_DP_FILE:
    case QAVP_DP_ASFS:
      server = QAVP_FileServer;
      break;
    case QAVP_DP_SCRP:
      server = QAVP_ScriptServer;
      break;
    case QAVP_DP_ODBC:
      server = QAVP_ODBCserver;
      break;
    default:
      break;
  }
  QAVP_ConsoleService(anchor, server);
}

}  // namespace xdpudp
