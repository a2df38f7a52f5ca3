// The calls of the runtime and the providers that the data model and its compiler make.
// They live above the model (the provider log, the data-collector link, the servers,
// summaries and routing, file, socket and SNMP providers), so the model reaches them
// through one table that the runtime registers at start, as a host registers its
// callbacks. Each QAVP_ routine below forwards to the registered table; while a slot is
// empty the routine traces that it is not available and fails (0, null, or nothing).
#pragma once

#include <cstdint>

#include "xdpudp/exports.h"
#include "xdpudp/process_entry.h"

struct DP_Anchor;
struct ApplicationEntry;
struct TableEntry;
struct SourceEntry;
struct AttributeEntry;
struct IOEntry;
struct SummaryManagementBlock;
struct InternalRoutingBlock;
struct MonitorAgentNameEntry;

struct QAVP_RuntimeServices {
  // Provider log and data-collector link.
  void (*SendDPlogMessage)(DP_Anchor* anchor, int number, const char* text1, const char* text2,
                           const char* text3, const char* text4, SourceEntry* source);
  void (*QueueAndWaitDCHstatus)(DP_Anchor* anchor, ProcessEntry* entry, SourceEntry* source);

  // Server starts and the servers' routines.
  int (*CheckAndStartFileServer)(DP_Anchor* anchor, QAVP_TaskRoutine routine);
  int (*CheckAndStartScriptServer)(DP_Anchor* anchor, QAVP_TaskRoutine routine);
  int (*CheckAndStartODBCserver)(DP_Anchor* anchor, QAVP_TaskRoutine routine);
  QAVP_TaskRoutine FileServer;
  QAVP_TaskRoutine ScriptServer;
  QAVP_TaskRoutine ODBCserver;
  QAVP_TaskRoutine SOCKpgmAPIServer;
  QAVP_TaskRoutine SocketServer;

  // Summaries, internal routing, filters and rates of the row path.
  SummaryManagementBlock* (*CreateSummaryManagementBlock)(DP_Anchor* anchor, int interval,
                                                          int batchMode, int forceMode,
                                                          int addSortKeyTotal);
  void (*CompleteSummaryTableDefinition)(DP_Anchor* anchor, TableEntry* table, int a, int b);
  void (*ReleaseSummaryManagementBlock)(SummaryManagementBlock* block);
  InternalRoutingBlock* (*CreateInternalRoutingBlock)(DP_Anchor* anchor, const char* name);
  void (*RemoveTableFromIRB)(DP_Anchor* anchor, InternalRoutingBlock* block, TableEntry* table);
  int (*CheckAttributesPassFilters)(DP_Anchor* anchor, SourceEntry* source);
  void (*LoadRateAttribute)(SourceEntry* source, AttributeEntry* attribute, int64_t current, int a,
                            int b, void* none);

  // File and script providers.
  void (*ReleaseIOResources)(DP_Anchor* anchor, IOEntry* entry);
  int (*InitializeFileSpecControl)(SourceEntry* source);
  int (*CheckScriptsDirectory)(DP_Anchor* anchor, SourceEntry* source, int mode);
  // Closes a file worker's change-notification handle and wakes the worker waiting on it.
  int (*CloseChangeNotification)(int handle);

  // Socket, API, post and HTTP providers.
  void (*SendSelectInterrupt)(DP_Anchor* anchor, int dpType, const char* text);
  void (*ProcessSockRequestByState)(DP_Anchor* anchor, ProcessEntry* entry, IOEntry* io, int length,
                                    char* request);

  // SNMP provider.
  int (*CheckSNMPtabularKey)(DP_Anchor* anchor, TableEntry* table);
  void (*SNMPapplOnline)(DP_Anchor* anchor, ApplicationEntry* application);
  void (*SNMPapplOffline)(DP_Anchor* anchor, ApplicationEntry* application);
  // Frees an action's list of target agent names (the runtime's action release).
  void (*FreeMonitorAgentNameList)(MonitorAgentNameEntry* names);

  // What the older build's console commands reach in providers that fill them in: the
  // post provider's task and the SNMP provider's managed node list (0 when it could not
  // be loaded; a null file name takes the configured one).
  QAVP_TaskRoutine PostServer;
  int (*LoadSNMPManagedNodeList)(DP_Anchor* anchor, const char* fileName);

  // URL monitoring (HTTP provider): its application, its management block and its
  // manager task.
  int (*DefineHTTPapplication)(DP_Anchor* anchor);
  void (*InitializeUMB)(DP_Anchor* anchor);
  QAVP_TaskRoutine HTTPmanagerTask;
};

// Installs a copy of the table (null: the empty table). Calls already running finish
// with the table they started with.
void QAVP_RegisterRuntimeServices(const QAVP_RuntimeServices* table);
const QAVP_RuntimeServices& QAVP_RuntimeServicesTable();

QAVENGINE_ENTRY void QAVP_SendDPlogMessage(DP_Anchor* anchor, int number, const char* text1,
                                           const char* text2, const char* text3, const char* text4,
                                           SourceEntry* source);
QAVENGINE_ENTRY void QAVP_QueueAndWaitDCHstatus(DP_Anchor* anchor, ProcessEntry* entry,
                                                SourceEntry* source);
int QAVP_CheckAndStartFileServer(DP_Anchor* anchor, QAVP_TaskRoutine routine);
int QAVP_CheckAndStartScriptServer(DP_Anchor* anchor, QAVP_TaskRoutine routine);
int QAVP_CheckAndStartODBCserver(DP_Anchor* anchor, QAVP_TaskRoutine routine);
void QAVP_FileServer(ProcessEntry* entry);
void QAVP_ScriptServer(ProcessEntry* entry);
void QAVP_ODBCserver(ProcessEntry* entry);
void QAVP_SOCKpgmAPIServer(ProcessEntry* entry);
void QAVP_SocketServer(ProcessEntry* entry);
SummaryManagementBlock* QAVP_CreateSummaryManagementBlock(DP_Anchor* anchor, int interval,
                                                          int batchMode, int forceMode,
                                                          int addSortKeyTotal);
QAVENGINE_ENTRY void QAVP_CompleteSummaryTableDefinition(DP_Anchor* anchor, TableEntry* table,
                                                         int a, int b);
void QAVP_ReleaseSummaryManagementBlock(SummaryManagementBlock* block);
InternalRoutingBlock* QAVP_CreateInternalRoutingBlock(DP_Anchor* anchor, const char* name);
void QAVP_RemoveTableFromIRB(DP_Anchor* anchor, InternalRoutingBlock* block, TableEntry* table);
int QAVP_CheckAttributesPassFilters(DP_Anchor* anchor, SourceEntry* source);
void QAVP_LoadRateAttribute(SourceEntry* source, AttributeEntry* attribute, int64_t current, int a,
                            int b, void* none);
void QAVP_ReleaseIOResources(DP_Anchor* anchor, IOEntry* entry);
int QAVP_InitializeFileSpecControl(SourceEntry* source);
int QAVP_CheckScriptsDirectory(DP_Anchor* anchor, SourceEntry* source, int mode);
int QAVP_CloseChangeNotification(int handle);
// dpType is a provider type, or kMetaServerWakeType for the metafile server.
void QAVP_SendSelectInterrupt(DP_Anchor* anchor, int dpType, const char* text);
namespace xdpudp {
inline constexpr int kMetaServerWakeType = 99;
}  // namespace xdpudp
void QAVP_ProcessSockRequestByState(DP_Anchor* anchor, ProcessEntry* entry, IOEntry* io, int length,
                                    char* request);
int QAVP_CheckSNMPtabularKey(DP_Anchor* anchor, TableEntry* table);
void QAVP_SNMPapplOnline(DP_Anchor* anchor, ApplicationEntry* application);
void QAVP_SNMPapplOffline(DP_Anchor* anchor, ApplicationEntry* application);

// Accepts a metafile whose provider type differs from the running provider: never (0);
// the compiler passes over such metafiles.
int QAVP_MatchingSourceType(DP_Anchor* anchor, const char* metafileName, int recordSize,
                            int dpType);
