// Managed node lists of the SNMP manager: list files loaded into a process-wide chain of
// lists, each with its array of node addresses; the configuration file naming every
// loaded list file; the changes of list files when nodes are added or removed; the filter
// check of discovered nodes; and the queues of the SNMP library's two servers.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "xdpudp/exports.h"

struct DP_Anchor;
struct QAVP_RuntimeServices;

inline constexpr int QAVP_MNL_LISTNAME_SIZE = 16;
inline constexpr int QAVP_MNL_ARRAY_STEP = 32;
// List-file records longer than this are refused whole.
inline constexpr int QAVP_MNL_RECORD_SIZE = 1024;

// Filter modes of a list.
enum {
  QAVP_MNL_FILTER_NONE = 0,
  QAVP_MNL_FILTER_NAME_BEGINS = 1,
  QAVP_MNL_FILTER_NAME_ENDS = 2,
  QAVP_MNL_FILTER_NAME_CONTAINS = 3,
  QAVP_MNL_FILTER_TYPE = 4,
  QAVP_MNL_FILTER_DESC = 5,
  QAVP_MNL_FILTER_EOID = 6,
};

// One entry of a list's address array: a socket address of 28 bytes (AF_INET or
// AF_INET6); family 0 marks a removed node, whose address bytes stay.
using ManagedNodeArray = sockaddr_in6;
static_assert(sizeof(ManagedNodeArray) == 28);

struct ManagedNodeListEntry {
  ManagedNodeListEntry* pNext = nullptr;
  ManagedNodeListEntry* pPrev = nullptr;
  // Next entry in the list server's request queue.
  ManagedNodeListEntry* pNextQueued = nullptr;
  // The anchor through whose list server the entry was queued, while it waits there; a
  // stop takes it off that queue under the anchor's ManagedNodeListServerLock.
  std::atomic<DP_Anchor*> pQueuedOn{nullptr};
  std::string InputFileName;
  std::string FilePath;
  std::string ListName;  // at most QAVP_MNL_LISTNAME_SIZE characters
  std::string FilterValue;
  int32_t FilterMode = QAVP_MNL_FILTER_NONE;
  // The list server's stop flag for this list while it serves the list, else null.
  std::atomic<int32_t*> TaskStopIndicator{nullptr};
  // The flag a list server may point TaskStopIndicator at: it lives as long as the list.
  int32_t TaskStop = 0;
  // The array and its count and capacity, under ListLock.
  int32_t NodeCount = 0;
  int32_t NodeCapacity = 0;
  std::unique_ptr<ManagedNodeArray[]> pNodes;
  std::mutex ListLock;
  // 1 when the array changed since the list server last looked.
  std::atomic<int16_t> ChangeFlag{0};
};

// A node named by a configuration request or found by network discovery.
struct ManagedNodeEntry {
  uint32_t Services = 0;
  sockaddr_in6 SocketAddress{};
  char AddressText[32] = {};
  std::string NodeName;
  char ManagedNodeOID[1024] = {};
  std::string ManagedNodeDesc;
  std::string ManagedNodeTypeText;
  int16_t SNMPanswered = 0;
  int16_t MIB2 = 0;
  int16_t FiltersChecked = 0;
};

// The SNMP library's managed node list server: lists queued through pNextQueued.
struct ManagedNodeListServerBlock {
  ManagedNodeListEntry* pQueue = nullptr;
  std::mutex QueueLock;
  std::mutex WakeMutex;
  std::condition_variable Wake;
  std::atomic<int32_t> StopFlag{0};
};

// A network management request: its queue link first; the requester's record goes on
// behind it.
// One network management request (an SNMPMANAGE take action): made zero-filled in engine
// storage, owned by its action until the server takes it.
struct NetManageRequest {
  NetManageRequest* pNext = nullptr;
  DP_Anchor* pDPAB = nullptr;
  sockaddr_in6 NetworkAddress{};  // an IPv4 address in the record of 28 bytes
  int32_t Mode = 0;               // QAVP_NET_MANAGE_START, _STOP or _EXCLUDE
  // Seconds between polls; for EXCLUDE the exclude option (1, or 0 with OPTION=N).
  int32_t PollInterval = 0;
};
inline constexpr int32_t QAVP_NET_MANAGE_STOP = 0;
inline constexpr int32_t QAVP_NET_MANAGE_START = 1;
inline constexpr int32_t QAVP_NET_MANAGE_EXCLUDE = 4;

// The SNMP library's network monitoring server.
struct NetManageServerBlock {
  NetManageRequest* pQueue = nullptr;
  std::mutex QueueLock;
  std::mutex WakeMutex;
  std::condition_variable Wake;
};

// 1 when the file was read, else 0. A list of the same input file is replaced.
int QAVP_LoadSNMPManagedNodeList(DP_Anchor* anchor, const char* inputFileName);
// Puts the list load in the runtime's table, where the console's LOADLIST finds it.
void AddManagedNodeListRoutines(QAVP_RuntimeServices& table);
QAVENGINE_ENTRY void QAVP_ReadSNMPManagedNodeListConfigFile(DP_Anchor* anchor);
void QAVP_WriteSNMPManagedNodeListConfigFile();
// The list must be unlinked already; waits until the list server lets it go, then frees it.
void QAVP_StopSNMPManagedNodeListTask(ManagedNodeListEntry* list);
QAVENGINE_ENTRY void QAVP_ShutdownSNMPManagedNodeListTask(DP_Anchor* anchor);

ManagedNodeListEntry* QAVP_LocateManagedNodeListFromInputFileName(const char* inputFileName);
ManagedNodeListEntry* QAVP_LocateManagedNodeListFromListName(const char* listName);

// 1 when added (or a removed node "-name" was given), 0 when unresolved or present.
int QAVP_AddNodeToManagedNodeArray(ManagedNodeListEntry* list, const char* node, uint16_t port);
// 1 when an entry equal to the address (family and address; the port is not compared)
// was marked removed, else 0.
int QAVP_RemoveNodeFromManagedNodeArray(ManagedNodeListEntry* list, const sockaddr_in6* address);

void QAVP_AddManagedNodeListFile(const char* inputFileName, const char* node);
void QAVP_RemoveManagedNodeListFile(const char* inputFileName, const char* node);

// 2 already monitored, 1 admitted by a filter, 0 neither.
QAVENGINE_ENTRY int QAVP_CheckManagedNodeFilters(ManagedNodeEntry* node);

int QAVP_EnqueueManagedNodeListToServer(DP_Anchor* anchor, ManagedNodeListEntry* list);
int QAVP_EnqueueNetManageToServer(DP_Anchor* anchor, NetManageRequest* request);
