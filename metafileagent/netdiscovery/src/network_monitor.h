// Network monitoring: the server that queues monitored networks and hands each, when it
// is due, to an idle worker thread; the workers that check every host of a network with
// SNMP and, failing that, ICMP; the status records a standalone caller receives.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qavsnmp/discovery.h"
#include "waiting_sockets.h"

struct NetworkMonitorServer;
struct NetworkMonitorTaskList;

// Actions of a request, and of a queued entry.
enum : int32_t {
  QAVS_MANAGE_STOP = 0,
  QAVS_MANAGE_START = 1,
  QAVS_MANAGE_EXCLUDE = 4,
  QAVS_QUEUED_NEW = 1,
  QAVS_QUEUED_HELD = 2,
  QAVS_QUEUED_READY = 3,
};

// Worker states.
enum : int32_t {
  QAVS_WORKER_STARTING = -1,
  QAVS_WORKER_IDLE = 0,
  QAVS_WORKER_WORK = 1,
  QAVS_WORKER_END = 2,
};

struct NetworkManageEntry {
  NetworkManageEntry* pNextQueued = nullptr;
  NetworkManageEntry* pNextRequest = nullptr;
  NetworkMonitorServer* pServer = nullptr;  // none in the standalone library
  NetworkEntry* pNE = nullptr;
  int SourceEntry = 0;  // network node source; 0 in the standalone library
  uint32_t NetworkAddr = 0;
  std::atomic<int32_t> Action{QAVS_MANAGE_START};  // read by the server and the worker
  int32_t Value = 0;
  int64_t DueTime = 0;  // the server's
};

// What the engine keeps for the server: its request chain, stop word, the monitoring
// queue and the server's workers.
struct NetworkMonitorServer {
  std::mutex Mutex;  // the server's, held except while it waits
  std::mutex RequestLock;
  std::condition_variable Condition;  // signalled under RequestLock
  NetworkManageEntry* pRequests = nullptr;
  bool Signalled = false;
  std::atomic<int32_t> StopWord{0};  // 1: stop (set, then signal under RequestLock)
  std::mutex QueueLock;  // the monitoring queue: the server and a worker freeing its entry
  NetworkManageEntry* pQueueHead = nullptr;
  NetworkManageEntry* pQueueTail = nullptr;
  NetworkMonitorTaskList* pTasks = nullptr;  // set while the server runs
};

// Status record of one host for a standalone caller: a mark ('1' in use, '0' free) and
// five texts each ended by a zero (host name, address, status, node type, description).
inline constexpr int QAVS_CP_STATUS_SIZE = 1024;
inline constexpr int QAVS_CP_STATUS_POOL_LIMIT = 1024;
struct CPStatusRecord {
  char InUse = '0';
  char Texts[QAVS_CP_STATUS_SIZE - 1] = {};
};

struct NetworkMonitorTaskBlock;
// The worker's two status hooks; the data provider has none.
using QAVS_NodeStatusHook = void* (*)(void* block, const char* severity, CPStatusRecord* record);
using QAVS_CycleHook = void* (*)(void* block, int kind, int count);
// Cycle interval of a standalone worker when it has no hook.
inline constexpr int QAVS_DEFAULT_STATUS_INTERVAL = 900;

struct NetworkMonitorTaskBlock {
  NetworkMonitorTaskBlock* pNext = nullptr;
  NetworkManageEntry* pNME = nullptr;  // guarded by Mutex
  NetworkConfigurationBlock* pNCB = nullptr;
  std::atomic<int32_t> State{QAVS_WORKER_STARTING};
  std::atomic<uint64_t> ThreadId{0};
  std::mutex Mutex;
  std::condition_variable Condition;
  NetworkMonitorTaskList* pList = nullptr;  // the list that counts this worker, or none
  QAVS_NodeStatusHook NotifyHook = nullptr;
  QAVS_CycleHook CycleHook = nullptr;
  void* HookBlock = nullptr;
  uint32_t CycleInterval = QAVS_DEFAULT_STATUS_INTERVAL;  // seconds, standalone mode
  int32_t Pass = 0;                                       // carried from one work item to the next
  qavsnmp::WaitingSockets Waits;  // the worker's SNMP socket, which its end wakes
};

// Worker blocks with the count of workers whose threads have not ended.
struct NetworkMonitorTaskList {
  std::mutex Lock;
  std::condition_variable Ended;
  NetworkMonitorTaskBlock* pHead = nullptr;
  int32_t LiveWorkers = 0;
};

// In the provider's own namespace: the engine has a managed node entry of the same name,
// and a library holding both must never merge their members.
namespace qavsnmp {
struct ManagedNodeEntry {
  ManagedNodeEntry* pNext = nullptr;
  NetworkEntry* pNE = nullptr;
  int32_t OfflineCount = 0;
  int32_t CheckCount = 0;
  int32_t HostNumber = 0;
  uint32_t SysServices = 0;
  sockaddr_in Address = {};
  char AddressText[16] = {};
  char* HostName = nullptr;
  char SysObjectID[1024] = {};
  char* SysDescription = nullptr;
  char* SysLocation = nullptr;
  char* NodeType = nullptr;
  uint16_t SNMPflag = 0;
};
}  // namespace qavsnmp
using qavsnmp::ManagedNodeEntry;

// ---- requests and the queue -----------------------------------------------------------

// Appends a request to the server's chain under its request lock and wakes the server.
void QAVP_EnqueueNetManageToServer(NetworkMonitorServer* server, NetworkManageEntry* request);
NetworkManageEntry* QAVS_LocateExistingNME(NetworkMonitorServer* server,
                                           const NetworkManageEntry* request);
void QAVS_AddNetworkManageEntryToQueue(NetworkMonitorServer* server, NetworkManageEntry* entry);
void QAVS_RemoveNetworkManageEntryFromQueue(NetworkMonitorServer* server,
                                            NetworkManageEntry* entry);

// ---- server and workers ---------------------------------------------------------------

// Runs until the engine's server object gets stop word 1; returns after every worker it
// started has ended.
void QAVS_NetworkMonitorServerTask(NetworkConfigurationBlock* block);
NetworkMonitorTaskBlock* QAVS_LocateIdleMonitorTask(NetworkConfigurationBlock* block,
                                                    NetworkMonitorTaskList* list);
// The worker's routine: a detached thread's in the data provider, the caller's own thread
// in the standalone library. Frees the block when it ends.
void QAVS_NetworkMonitorWorkerTask(NetworkMonitorTaskBlock* block);
namespace qavsnmp {
// Tells a worker to end (state 2, its condition signalled) and ends the wait of the check
// it is in: its SNMP answer and its ICMP replies. The caller holds the lock of the task
// list that lists the worker, so that its block stays while this runs.
void EndMonitorWorker(NetworkMonitorTaskBlock* worker);
}  // namespace qavsnmp
// Frees the monitored node chain of a network (the block's release).
void QAVS_FreeMonitoredNodes(NetworkEntry* entry);

// ---- status records -------------------------------------------------------------------

// A free record marked in use, or null when all QAVS_CP_STATUS_POOL_LIMIT are in use.
CPStatusRecord* QAVS_GetNextCPstatus();
// Fills a record for the host ('A' online, 'I' offline); null when none could be had.
CPStatusRecord* QAVS_FormatCPnotifyStatus(char status, ManagedNodeEntry* node);
// Gives a record back to the pool.
void QAVS_ReleaseCPstatus(CPStatusRecord* record);
