// The discovery record of the SNMP data provider: one NetworkConfigurationBlock, its
// chains of known networks and routers, and the calls that grow, search and report them.
//
// Chains are append-only: a link is written once, published with release and read with
// acquire, so a walker that holds no list lock always meets complete entries. Records
// live until the block is released at the provider's end.
//
// Lock order, taking and releasing alike: NetworkListLock, a network's EntryLock,
// RouterListLock, a router's EntryLock, CounterLock. ShareCallerLock stands alone.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "qavsnmp/thread_count.h"

namespace qavsnmp {
class EngineServices;
class NetworkIndex;
class TaskClock;
struct NetworkIndexDeleter {
  void operator()(NetworkIndex* index) const;
};
}  // namespace qavsnmp

struct RouterEntry;
struct ShareCallerBlock;

// Management states of a network.
enum : int32_t {
  QAVS_NET_NOT_MANAGED = 0,
  QAVS_NET_MANAGED = 1,
  QAVS_NET_EXCLUDED = 2,
  QAVS_NET_EXCLUDED_BY_INTERFACE = 3,
};

// Router states.
enum : int32_t {
  QAVS_ROUTER_OFFLINE = 0,
  QAVS_ROUTER_ONLINE = 1,
  QAVS_ROUTER_VERIFY = 2,
};

struct NetworkEntry {
  std::mutex EntryLock;            // the counters, the arrays and the name
  NetworkEntry* PrevNE = nullptr;  // set before the entry is published
  std::atomic<NetworkEntry*> pNext{nullptr};
  int32_t NodeCount = 0;
  std::atomic<int32_t> ManagementState{QAVS_NET_NOT_MANAGED};
  uint32_t PollInterval = 300;
  int32_t Threshold = 0;
  int32_t DiscoveryDelay = 0;
  int32_t cycle = 0;
  uint32_t NetworkAddr = 0;  // network byte order, fixed at creation
  // Host byte order; a route table may correct it (under NetworkListLock and EntryLock)
  // while rows and node checks read it.
  std::atomic<int32_t> NetMask{0};
  std::atomic<uint32_t> HopCount{16};
  int32_t ManagedRange = 0;  // fixed at creation
  std::atomic<RouterEntry*> pGatewayRE{nullptr};
  RouterEntry* pNetRouters = nullptr;  // guarded by RouterListLock
  char* NodeStat = nullptr;            // ManagedRange bytes
  void* pMonitoredNodes = nullptr;
  std::atomic<NetworkEntry*> pNextCopy{nullptr};
  char* NetworkName = nullptr;  // fixed at creation, ";" replaced by ","
  uint16_t* NodeMinTime = nullptr;
  uint16_t* NodeCurTime = nullptr;
  uint16_t* NodeMaxTime = nullptr;
  uint16_t Managed = 0;
};

struct RouterEntry {
  std::mutex EntryLock;  // description, status, the network arrays
  std::atomic<RouterEntry*> pNextRE{nullptr};
  RouterEntry* pNextNetRE = nullptr;  // guarded by RouterListLock
  int32_t NetCount = 0;
  int32_t RouterStatus = QAVS_ROUTER_OFFLINE;
  int32_t NetCapacity = 0;
  char* RouterDescription = nullptr;  // ";" replaced by ","
  char* RouterName = nullptr;
  char RouterAddrString[32] = {};  // fixed at creation
  uint32_t RouterAddr = 0;         // network byte order, fixed at creation
  NetworkEntry** RouterNet = nullptr;
  NetworkEntry* pMyNetwork = nullptr;
  int32_t* RouteMetric = nullptr;
  uint32_t* NextHopAddr = nullptr;
  std::atomic<int16_t> Unconfirmed{1};
};

// A host name for an IPv4 address in network order, in counted storage (free with
// QAV0_FreeStorage), or null. Discovery asks it for router names.
using QAVS_NameLookup = char* (*)(uint32_t address);

// A node check with QAVS_CheckActiveNode's parameters and result; the discovery tasks
// call it through the block so that a test can say which hosts answer.
using QAVS_NodeCheck = int (*)(uint32_t host, uint16_t port, int wholeNetwork, NetworkEntry* entry,
                               NetworkEntry* second, int waitMs, int verify);

struct NetworkConfigurationBlock {
  std::mutex CounterLock;      // the totals and pLastSearchedNE
  std::mutex RouterListLock;   // appends to the router chain, pNetRouters chains
  std::mutex NetworkListLock;  // appends to the network chain, whole network file writes
  std::mutex ShareCallerLock;
  qavsnmp::EngineServices* pDPAB = nullptr;  // the engine's calls for this provider
  QAVS_NameLookup NameLookup = nullptr;      // router names; the resolver when not set
  qavsnmp::TaskClock* pClock = nullptr;      // the tasks' clock; the steady one when not set
  QAVS_NodeCheck NodeCheck = nullptr;        // the tasks' node check; QAVS_CheckActiveNode
  int32_t CheckNetworkInterval = 1800;
  int32_t PingTimeout = 500;
  int32_t NetDataTTL = 14400;
  int32_t TotalMonNet = 0;
  int32_t TotalRouters = 0;
  int32_t TotalNet = 0;
  int32_t TotalNode = 0;
  int32_t DiscoverRange = 255;
  int32_t DiscoverCycle = 0;
  int32_t HalfCycle = 1;
  std::atomic<RouterEntry*> pRE{nullptr};
  std::atomic<RouterEntry*> pLastRE{nullptr};
  std::atomic<NetworkEntry*> pNE{nullptr};
  std::atomic<NetworkEntry*> pLastNE{nullptr};
  NetworkEntry* pLastSearchedNE = nullptr;
  char* RouterConfigFile = nullptr;
  char* NetworkConfigFile = nullptr;
  char* RecordBuffer = nullptr;  // 512 bytes, for the readers of the start-up thread
  char* Community = nullptr;
  ShareCallerBlock* pSCB = nullptr;  // guarded by ShareCallerLock
  void* pTME = nullptr;
  std::atomic<int16_t> ICMPstate{0};
  std::atomic<uint16_t> NetworkShutdown{0};
  std::atomic<uint16_t> SNMProuterTaskActive{0};
  std::atomic<uint16_t> SubnetDiscoveryActive{0};
  // The detached threads (sweeps, walks, managed node list tasks); the block's release
  // waits until none runs.
  qavsnmp::ThreadCount DetachedThreads;
  // The networks by address and the masks in use, beside the chain (NetworkListLock).
  std::unique_ptr<qavsnmp::NetworkIndex, qavsnmp::NetworkIndexDeleter> pIndex;
};

inline constexpr int QAVS_RECORD_BUFFER_SIZE = 512;

// ---- the block ------------------------------------------------------------------------

// Creates the provider's block in the process-wide slot (nothing when one is there);
// engine serves its rows, log messages and look-ups.
void QAVS_InitializeNCB(qavsnmp::EngineServices* engine);
// The block of the slot, or null.
NetworkConfigurationBlock* QAVS_GetNCB();
// Releases the block with its chains and clears the slot (the provider's end, when no
// thread uses the block any longer).
void QAVS_ReleaseNCB();

// ---- networks -------------------------------------------------------------------------

NetworkEntry* QAVS_UpdateNetworkListEntry(const uint32_t* addr, int32_t mask, int report);
void QAVS_AllocateNetStatArray(NetworkEntry* entry);
// Gives a known network the mask a route table names for it (its host slots stay).
void QAVS_ChangeNetworkMask(NetworkEntry* entry, int32_t mask);
// Checks the chain's links; appends publish both links at once, so nothing is mended.
// Gives the number of links that disagreed (traced), 0 on a sound chain.
int QAVS_RepairNetworkList();
NetworkEntry* QAVS_LocateKnownNetwork(const uint32_t* addr);
bool QAVS_IsKnownNetwork(const uint32_t* addr, NetworkEntry** out);
NetworkEntry* QAVS_LocateMyNetwork(const uint32_t* addr);
NetworkEntry* QAVS_LocateBaseNetworkEntry(const NetworkEntry* entry);
uint32_t QAVS_GetStandardNetMask(const uint32_t* addr);
bool QAVS_IsStandardSubnetMask(int32_t mask);
void QAVS_Netnum(uint32_t* out, const uint32_t* addr);
void QAVS_RetrieveNetworkAddress(uint32_t* out, const uint32_t* addr);
const char* QAVS_GetLocalNetAddrString();
void QAVS_RetrieveLocalNetworkInfo(NetworkConfigurationBlock* block);

// ---- routers --------------------------------------------------------------------------

RouterEntry* QAVS_UpdateDiscoveredRouter(const sockaddr_in* address, int32_t status);
// Grows the router's three arrays by 16 slots (router's EntryLock held); false when no
// storage could be had (the arrays stay as they were).
bool QAVS_AllocateRouterNetworkArray(RouterEntry* router);
void QAVS_LocateNetworkRouters(NetworkEntry* entry);
// The sysDescr.0 text of the device at address (network order), asked with community
// (null: the block's), in counted storage; null without an OCTET STRING answer.
char* QAVS_GetMIB2systemDesc(uint32_t address, const char* community);

// ---- RIP route discovery --------------------------------------------------------------

// The RIP port, 520, in network byte order.
uint16_t QAVS_GetRouterPort();
// The 24-byte request for a whole routing table into buffer (512 bytes); its length.
int QAVS_FormatRouteRequest(uint8_t* buffer);
// Learns networks and routes from one response of length bytes sent by router (or none).
void QAVS_ProcessRIPmessage(const uint8_t* message, size_t length, RouterEntry* router);
void QAVS_DiscoverRoutesViaBroadcast(NetworkConfigurationBlock* block);
// Listens on the RIP port for at most 40 seconds, then chooses gateway routers.
void QAVS_ListenRouterUpdates(NetworkConfigurationBlock* block);
// Closes the RIP port's socket (the router task's end).
void QAVS_CloseRouterPort();

// ---- configuration files --------------------------------------------------------------

void QAVS_ReadNetConfigSeedFile(NetworkConfigurationBlock* block);
void QAVS_ReadNetConfigFromExt(NetworkConfigurationBlock* block);
void QAVS_WriteNetConfigToExt(NetworkConfigurationBlock* block);
void QAVS_ReadRouterConfigFromExt(NetworkConfigurationBlock* block);
void QAVS_WriteRouterConfigToExt(NetworkConfigurationBlock* block);

// ---- status rows ----------------------------------------------------------------------

void QAVS_UpdateNetworkInfoToDCH(NetworkConfigurationBlock* block, NetworkEntry* entry);
void QAVS_UpdateRouterInfoToDCH(NetworkConfigurationBlock* block, RouterEntry* router);
// One ROUTER row into buffer (QAVS_ROUTER_ROW_SIZE bytes); its length, 0 for no row.
int QAVS_FormatRouterInfoBuffer(RouterEntry* router, char* buffer);

inline constexpr int QAVS_NETWORK_ROW_SIZE = 1024;
inline constexpr int QAVS_ROUTER_ROW_SIZE = 8196;
