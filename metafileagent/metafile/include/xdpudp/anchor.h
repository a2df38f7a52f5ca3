// The provider anchor: the one record of a running data provider from which its
// applications, I/O entries, processes and actions hang, and the process-wide list of
// anchors. Start-up fills the rest of an anchor's settings; the members here are those
// the data model and its compiler use.
#pragma once

#include <cstdint>
#include <ctime>

#include "qfn/bss1.h"
#include "xdpudp/atomic_field.h"
#include "xdpudp/exports.h"

struct ApplicationEntry;
struct SourceEntry;
struct IOEntry;
struct InternalRoutingBlock;
struct ActionEntry;
struct MetaFileRequestArea;
struct ProcessEntry;
struct DCHcomm;
struct GNXhandleEntry;
struct ActionWorkerTaskEntry;
struct ConsoleControlArea;
struct SNMPDiscoveredNetworkList;
struct ManagedNodeListServerBlock;
struct NetManageServerBlock;

// Provider types; "ASFS" serves API, socket, file and script sources together.
enum {
  QAVP_DP_APIS = 0,
  QAVP_DP_ASFS = 1,
  QAVP_DP_FILE = 2,
  QAVP_DP_HTTP = 3,
  QAVP_DP_ODBC = 4,
  QAVP_DP_POST = 5,
  QAVP_DP_SCRP = 6,
  QAVP_DP_SNMP = 7,
  QAVP_DP_SOCK = 8,
  QAVP_DP_TYPES = 9,
};

// The four-letter name of a provider type ("APIS" ... "SOCK"), "????" for any other code.
const char* QAVP_DPtypeName(int dpType);

// The script provider's settings, one block per anchor.
struct ScriptManagementBlock {
  BSS1_Lock lock;             // initialised with the block
  int32_t MaxScriptTimeouts;  // QAVP_MAXSCRIPT_TIMEOUTS; 0: no limit
  int16_t ScriptDebug;        // QAVP_SCRIPT_DEBUG began with Y: every detail trace is written
};

// The file provider's count of its running server threads, one block per anchor.
struct FileManagementBlock {
  BSS1_Lock lock;            // guards TotalFileThreads
  int32_t TotalFileThreads;  // file server threads running
  int16_t FileDebug;         // QAVP_FILE_DEBUG began with Y
};

struct DP_Anchor {
  uint16_t DPtype;
  char DPtypeName[5];

  BSS1_Lock GlobalApplLock;  // guards pFirstAE
  ApplicationEntry* pFirstAE;
  BSS1_Lock GlobalApplCommandLock;  // one metafile load or application command at a time
  BSS1_Lock GlobalGNXlock;          // guards MetafileLoadCount
  int16_t MetafileLoadCount;        // wraps from 32767 to -32768

  // I/O entries: every entry on the general chain, each also on the chain of its kind.
  BSS1_Lock GlobalIOLock;
  IOEntry* pFirstIO;
  BSS1_Lock GlobalBaseIOLock;
  IOEntry* pFirstBaseIO;
  BSS1_Lock GlobalFileIOLock;
  IOEntry* pFirstFileIO;
  BSS1_Lock GlobalODBCIOLock;
  IOEntry* pFirstODBCIO;
  BSS1_Lock GlobalScriptIOLock;
  IOEntry* pFirstScriptIO;
  BSS1_Lock GlobalSockIOLock;
  IOEntry* pFirstSockIO;

  BSS1_Lock GlobalActionLock;  // guards pXE and the reuse of its entries
  ActionEntry* pXE;
  // The automation server's entry while it runs; requests queued while none runs wait on
  // pAutomationQueue (through pNextQueue).
  xdpudp::AtomicField<ProcessEntry*> pAutomationPE;
  BSS1_Lock GlobalAutomationLock;  // guards pAutomationQueue
  ActionEntry* pAutomationQueue;
  BSS1_Lock GlobalActionTaskLock;  // guards pAW and the workers' status and logging flags
  struct ActionWorkerTaskEntry* pAW;
  // Set once the provider's start-up configuration has been processed; the automation
  // server waits for it.
  xdpudp::AtomicField<uint16_t> StartupConfigProcessed;
  // Made by the console command server, published once built; other threads read it.
  xdpudp::AtomicField<ConsoleControlArea*> pCCA;
  // Guards the publication of pCCA and the holds that keep the area from being freed.
  BSS1_Lock GlobalConsoleLock;
  BSS1_Lock GlobalRoutingLock;  // guards pFirstIRB
  InternalRoutingBlock* pFirstIRB;
  // Some table summarises its rows; some summarises by the clock (force mode).
  xdpudp::AtomicField<int16_t> UsingSummarization;
  xdpudp::AtomicField<int16_t> ForcedSummarization;

  BSS1_Lock GlobalProcessLock;  // guards pFirstPE and ProcessCount
  ProcessEntry* pFirstPE;
  int32_t ProcessCount;
  // Work that runs outside a provider task waits on this entry (never on pFirstPE).
  BSS1_Lock GlobalStatPELock;
  ProcessEntry* pStatPE;

  // Special sources of the engine's built-in applications.
  SourceEntry* dpLogSE;
  SourceEntry* pTrapSE;
  SourceEntry* pRouterSE;
  SourceEntry* pNetworkSE;
  SourceEntry* pNetworkNodeSE;
  SourceEntry* pMIBstatusSE;
  SourceEntry* pNodeListSE;
  SourceEntry* pNoDataSE;
  SourceEntry* pHttpSE;
  SourceEntry* pHttpObjSE;
  SourceEntry* pSpareSE;

  char* MetaPath;  // metafile directory, null when none is set
  // The start-up configuration file that names the metafiles to load at start; empty
  // until start-up has set it.
  char InitConfigPath[513];
  time_t StartTime;  // seconds since 1970 when the anchor was made
  struct MetaFileRequestArea* MetaFileRequestArea;
  char* ApplNameList;  // ";NAME1;NAME2;" from the data collector, null until received
  struct ScriptManagementBlock* ScriptManagementBlock;
  struct FileManagementBlock* FileManagementBlock;  // FILE, APIS and ASFS providers
  // The ODBC provider of the older build: environment and settings; null elsewhere.
  struct ODBCmanagementBlock* ODBCmanagementBlock;

  uint16_t CommonProviderMode;  // inside the host, the host being the data collector
  char DCHtransportType;        // 'I' TCP/IP or 'R' (not served), set by the environment
  uint16_t GlobalizationEnabled;
  uint16_t BPApplNameWarning;
  xdpudp::AtomicField<uint16_t> RedirectedTrapTable;

  // Run state that the provider's tasks, the scheduler and shutdown share.
  xdpudp::AtomicField<uint16_t> JobTermination;      // the provider has been told to end
  xdpudp::AtomicField<uint16_t> ShutdownInProgress;  // tasks take no more work
  xdpudp::AtomicField<uint16_t> RestartDP;           // the provider loop starts again
  // The provider program's stop (QAVP_ImmediateDPshutdown): unlike JobTermination, which
  // every pass's shutdown sets, it outlasts a restart under way and ends the loop.
  xdpudp::AtomicField<uint16_t> StopRequested;
  xdpudp::AtomicField<uint16_t> SocketSelectActive;  // the socket server waits in its select
  // The eventfds the socket, API and post servers wait on beside their sockets (0: no
  // server); a select interrupt writes them.
  xdpudp::AtomicField<int32_t> SocketServerWakeFd;
  xdpudp::AtomicField<int32_t> APIServerWakeFd;
  xdpudp::AtomicField<int32_t> PostServerWakeFd;
  // Set while this engine's metafile server listens (the wake-up at a provider's stop
  // goes to it then), and the eventfd its wait watches beside its sockets (0: none).
  xdpudp::AtomicField<uint16_t> MetaServerActive;
  xdpudp::AtomicField<int32_t> MetaServerWakeFd;
  // Held by a wake-up's write and by a server giving its eventfd back (xdpudp/wake_fd.h).
  BSS1_Lock WakeFdLock;
  // The socket server's cache of partner host names while it runs (its own thread's).
  xdpudp::AtomicField<struct PartnerNameCache*> pPartnerNames;
  // The API server's cache of partner host names while it runs (its own thread's).
  xdpudp::AtomicField<struct PartnerNameCache*> pAPIpartnerNames;
  // The data-collector communication handle, published once the link is ready.
  xdpudp::AtomicField<DCHcomm*> CommHandle;
  // The pause of the file server before it offers a row the collector did not take
  // again: 0, as the anchor is made, for the server's own 30 s; tests shorten it.
  xdpudp::AtomicField<int32_t> FileRowRetrySeconds;
  // The link task's entry while it runs; sources queued before it runs wait on
  // pDCHworkQueue (through pNextIO, guarded by GlobalDCHqueueLock) for the scheduler.
  xdpudp::AtomicField<ProcessEntry*> pDCHclientPE;
  // Tasks that looked at pDCHclientPE outside the process chain's lock and may still touch
  // that entry (a queuer of a source): the link frees its entry only once none is left.
  xdpudp::AtomicField<int32_t> LinkEntryUsers;
  // Set while a task waits for the in-process link's completion in a brief spin: one task
  // at a time spins, the others sleep. On the anchor, which outlives the link's entry.
  xdpudp::AtomicField<int16_t> CompletionSpinner;
  BSS1_Lock GlobalDCHqueueLock;
  SourceEntry* pDCHworkQueue;
  // The host handles of the sources online with an in-process collector, in allocation
  // order; only the link task changes the chain.
  GNXhandleEntry* pFirstGNXhandle;
  // Parked copies of sources whose offline waits until their data expires, chained
  // through pNextWait in parking order; only the link task and the scheduler touch it.
  BSS1_Lock GlobalWaitQueueLock;
  SourceEntry* pDCHwaitQueue;
  // The provider log's queue and server (the runtime's), null while it is off.
  struct ProviderLog* pDPlog;
  char InstanceName[21];
  // Held for the whole of an SNMP target agent add or delete, and by the readers of the
  // workers' agent lists.
  BSS1_Lock GlobalNodeInterestLock;
  // The SNMP library's discovered networks, published by the library; null without it.
  SNMPDiscoveredNetworkList* pDiscoveredNetworks;
  // The SNMP library's managed node list server and network monitoring server, published
  // by the library while they run; null without them.
  xdpudp::AtomicField<ManagedNodeListServerBlock*> pManagedNodeListServer;
  xdpudp::AtomicField<NetManageServerBlock*> pNetManageServer;
  // Held to publish or withdraw pManagedNodeListServer, for the whole of a queueing on it
  // and for a list's removal from its queue: the server's block outlives every such use.
  BSS1_Lock ManagedNodeListServerLock;
  // Held to publish or withdraw pNetManageServer and for the whole of a queueing on it, so
  // that the server's owner frees the block only when no requester can still reach it.
  BSS1_Lock NetManageServerLock;
};

// One record per anchor of the process, in creation order.
struct DPanchorInfo {
  DPanchorInfo* pNext;
  DP_Anchor* pDPAB;
};
extern DPanchorInfo* pFirstDPanchorInfo;
extern BSS1_Lock DPanchorInfoLock;

// 1 while the engine runs as a data provider program of its own (the SNMP provider's
// engine instance, which reaches the data collector over its own link, sets it too).
extern xdpudp::AtomicField<int> StandaloneDP;
QAVENGINE_ENTRY void QAVP_SetDPprogramStart();

namespace xdpudp {

// A new anchor of the type: its locks initialised, its chains empty, its statistics
// process entry made, and recorded in the process's anchor list; null without storage.
// Start-up completes it from the settings.
DP_Anchor* CreateAnchor(int dpType, int commonProviderMode);
// Unrecords the anchor, releases its statistics process entry and locks and frees it.
// The applications and I/O entries must be gone already.
void DestroyAnchor(DP_Anchor* anchor);

}  // namespace xdpudp
