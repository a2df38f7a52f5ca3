// The metafile server task of the older build: server or client by what it finds at
// start, over TCP/IP; the RPC transport is refused.
#include <sys/socket.h>

#include "meta_sockets.h"
#include "metafile_server_settings.h"
#include "qavengine/metafile_server.h"
#include "qfn/ras1.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/storage.h"

namespace {

RAS1_EPB task_trace = {"metafile_server_task", __FILE__, "QAVENGINE", 0, 0};

// Just the first character of the setting counts, with its case kept: "RPC" would give 'R', and a
// null or empty text gives 'I'.
char MetaTransport() {
  const char* text =
      qfn::ReadSetting(qavengine::settings::kMetaTransport,
                       QAV0_GetEnv(qavengine::settings::kMetaTransport.name, nullptr));
  return text != nullptr && *text != '\0' ? *text : 'I';
}

}  // namespace

// Probes by binding a UDP socket to the server port: a failed bind counts as a running server (1),
// a successful one as none (0). The probe socket is a temporary that ends with the return
// statement, so it does not outlive the call.
int QAVP_IsMetaServerActive(char transport) {
  if (transport == 'R' || transport == 'r') {
    RAS1_Printf(&task_trace, __LINE__, "*** RPC Transport unsupported\n");
    return -1;
  }
  sockaddr_in address{};
  // With no address to probe, the answer is "not active"; a task that then runs as server meets
  // the same lookup in its Open, which logs the failure.
  if (!qavengine::MetaServerBindAddress(xdpudp::MetaServerPort(), &address)) return 0;
  return qavengine::BoundSocket(SOCK_DGRAM, address).valid() ? 0 : 1;
}

// The 0 returned here makes QAVP_MetaServerTask stop without releasing the entry; start-up is
// signalled first.
int QAVP_MetaServerRPCServerRoutine(DP_Anchor* /*anchor*/, ProcessEntry* entry) {
  RAS1_Printf(&task_trace, __LINE__, "*** RPC metafile server not supported\n");
  qavengine::SignalStartUp(entry, true);
  return 0;
}

int QAVP_MetaServerRPCClientRoutine(DP_Anchor* /*anchor*/, ProcessEntry* entry) {
  RAS1_Printf(&task_trace, __LINE__, "*** RPC metafile server client not supported. Exiting...\n");
  qavengine::SignalStartUp(entry, true);
  return 0;
}

void QAVP_MetaServerTask(ProcessEntry* entry) {
  DP_Anchor* anchor = entry->pDPAB;
  char transport = MetaTransport();
  // Held while the chosen routine runs, and the server's returns only when its loop has ended.
  BSS1_GetLock(&entry->TerminationLock);
  const char* host = static_cast<const char*>(entry->TaskParm);
  // A host that is not this machine makes the task a client at once; the port is probed only for
  // the own host.
  bool client = QAV0_IsOwnHostName(host) == 0;
  if (!client) {
    int active = QAVP_IsMetaServerActive(anchor->DCHtransportType);
    if (active < 0) {
      qavengine::SignalStartUp(entry, true);
      return;
    }
    client = active == 1;
  }
  RAS1_Printf(&task_trace, __LINE__, "Metafile server task for host <%s> runs as %s\n",
              host != nullptr ? host : "", client ? "client" : "server");
  bool rpc = transport == 'R';
  int started = client ? (rpc ? QAVP_MetaServerRPCClientRoutine(anchor, entry)
                              : QAVP_MetaServerSockClientRoutine(anchor, entry))
                       : (rpc ? QAVP_MetaServerRPCServerRoutine(anchor, entry)
                              : QAVP_MetaServerSockServerRoutine(anchor, entry));
  // A failed start leaves the entry to the creator, which has it by now.
  if (started == 0) return;
  // Also reached when the server could not listen, as its routine returns 1 even then. The lock is
  // part of the entry, so it is let go before the entry's resources are.
  BSS1_ReleaseLock(&entry->TerminationLock);
  QAVP_ReleaseProcessResources(anchor, entry);
}
