// The runtime's routines in the model's table of runtime calls: the server starts of the
// file, script and database providers, and placeholders for the socket, API and SNMP
// providers, which this engine does not run (their provider types are refused at start,
// so only a metafile of a refused type reaches them). The SNMP provider room fills the
// online and offline of SNMP applications itself.
#include "xdpudp/runtime_table.h"

#include "runtime_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_link.h"
#include "xdpudp/entries.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/row_hooks.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/server_starts.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB table_trace = {"runtime_table", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// An I/O entry given up with its source: off the anchor's chains and freed with its
// buffers, file and sockets.
void ReleaseIOResources(DP_Anchor* anchor, IOEntry* entry) {
  if (entry != nullptr) xdpudp::FreeIOEntry(anchor, entry);
}

// A server task of a provider this engine does not run: it gives up its entry at once.
void UnsupportedServer(ProcessEntry* entry) {
  RUNTIME_ERROR(table_trace, "*****unsupported DP type: %d.  Exiting...\n", entry->TaskDPtype);
  QAVP_ReleaseProcessResources(entry->pDPAB, entry);
}

void SendSelectInterrupt(DP_Anchor* /*anchor*/, int dpType, const char* /*text*/) {
  RUNTIME_ERROR(table_trace, "*****unsupported DP type: %d: no socket server to interrupt\n",
                dpType);
}

void ProcessSockRequestByState(DP_Anchor* anchor, ProcessEntry* /*entry*/, IOEntry* /*io*/,
                               int /*length*/, char* /*request*/) {
  RUNTIME_ERROR(table_trace, "*****unsupported DP type: %d: no socket request handling\n",
                anchor != nullptr ? anchor->DPtype : -1);
}

int CheckSNMPtabularKey(DP_Anchor* /*anchor*/, TableEntry* /*table*/) {
  RUNTIME_ERROR(table_trace, "*****SNMP tables are served by the SNMP library only\n");
  return 0;
}

// The model's callers give four texts and a source, which the log does not use.
void SendDPlogMessage(DP_Anchor* anchor, int number, const char* text1, const char* text2,
                      const char* text3, const char* text4, SourceEntry* /*source*/) {
  QAVP_SendDPlogMessage5(anchor, number, text1, text2, text3, text4, nullptr);
}

}  // namespace

namespace xdpudp {

QAVP_RuntimeServices RuntimeTable() {
  QAVP_RuntimeServices table{};
  table.QueueAndWaitDCHstatus = QueueAndWaitForLink;
  table.SendDPlogMessage = SendDPlogMessage;
  table.CheckAndStartFileServer = CheckAndStartFileServer;
  table.CheckAndStartScriptServer = CheckAndStartScriptServer;
  table.CheckAndStartODBCserver = CheckAndStartODBCserver;
  table.ODBCserver = QAVP_ODBCserverStub;
  table.ReleaseIOResources = ReleaseIOResources;
  table.SOCKpgmAPIServer = UnsupportedServer;
  table.SocketServer = UnsupportedServer;
  table.SendSelectInterrupt = SendSelectInterrupt;
  table.ProcessSockRequestByState = ProcessSockRequestByState;
  table.CheckSNMPtabularKey = CheckSNMPtabularKey;
  return table;
}

void RegisterRuntimeTable() {
  QAVP_RuntimeServices table = RuntimeTable();
  if (const auto add = QAVP_RowHooksTable().AddRuntimeRoutines; add != nullptr) add(table);
  AddProviderRoomRoutines(table);
  QAVP_RegisterRuntimeServices(&table);
}

}  // namespace xdpudp

void QAVP_RegisterRuntimeTable() { xdpudp::RegisterRuntimeTable(); }
