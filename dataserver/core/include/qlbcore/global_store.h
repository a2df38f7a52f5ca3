/* The SQL requester's global store ("VGCS"): one per process, in slot 69 of the context
 * block while the requester is initialised. */
#pragma once

#include <cstdint>
#include <mutex>

#include "qbsmem/gmm1.h"
#include "qlbcore/sql1.h"

extern "C" {

/* Flags of the global store. */
constexpr uint32_t SQL1_GCS_INITIALISED = 0x1;
constexpr uint32_t SQL1_GCS_ASK_HOST_IDENTITY = 0x8;
constexpr uint32_t SQL1_GCS_NLS = 0x110;
constexpr uint32_t SQL1_GCS_BROKER_REACHABLE = 0x1000;
constexpr uint32_t SQL1_GCS_INSIDE_HOST = 0x8000000;

constexpr uint32_t SQL1_REQUESTER_VERSION = 620;
constexpr int SQL1_NODE_IDENTITY_SIZE = 32;
constexpr int SQL1_NOTIFY_SOCKET_ENTRY_SIZE = 224;

/* One entry of the notify-socket table (224 bytes): data of the remote requester, the
 * socket address text (family, ":", address; terminated) and the port. */
struct SQL1_NotifySocket {
  unsigned char requesterData[120];
  char socketText[100];
  uint32_t port;
};
static_assert(sizeof(SQL1_NotifySocket) == SQL1_NOTIFY_SOCKET_ENTRY_SIZE);

/* The notify-server record: the notify sockets the remote requester listens on. */
struct SQL1_ServerData {
  uint16_t socketCount;
  SQL1_NotifySocket* sockets; /* socketCount entries, from the requester heap */
  void* notifyServer;         /* the remote requester's notify-server record */
  unsigned char rest[16];
};

/* The path-monitor record: two empty lists at creation. */
struct SQL1_MonitorData {
  void* lists[4];
  unsigned char rest[20];
  void* monitor; /* the remote requester's path monitor, from its first registration */
};

struct SQL1_GlobalStore {
  char eyeCatcher[4]; /* "VGCS"; zeroed when torn down */
  void* firstPlan;    /* access plans, in creation order */
  void* lastPlan;
  void* firstPath; /* paths, in creation order */
  void* lastPath;
  GMM1_Handle heap; /* "VDMSQL" */
  uint32_t pathCount;
  uint32_t planCount;
  int16_t counter; /* object numbers, shared by all kinds */
  SQL1_ServerData* serverData;
  SQL1_MonitorData* monitorData;
  std::mutex lock;
  int64_t created;
  void* firstArgument;
  uint32_t flags;
  uint32_t initCount;
  void (*terminate)();
  uint32_t version;
  uint32_t build;
  char driver[16];
  char clientNode[SQL1_NODE_IDENTITY_SIZE + 1];
  uint16_t lookupSequence; /* labels the broker lookup lists; 0 at creation */
};

}  // extern "C"

namespace qlbcore {

/* The global store of the current context block, or null. */
SQL1_GlobalStore* GlobalStore();
/* Gives back one initialisation count of a failed path creation (the terminate routine
 * does not run). */
void ReleaseInitialisation();

/* Whether the location broker answered the last lookup (SQL1_GCS_BROKER_REACHABLE). The
 * bit is read and changed atomically, so lookups and bindings on several threads keep the
 * store's other flags intact. */
bool BrokerReachable(SQL1_GlobalStore* store);
void NoteBrokerReachable(SQL1_GlobalStore* store, bool reachable);
/* The store's lookup counter, advanced by one atomically: the new value. */
uint16_t NextLookupSequence(SQL1_GlobalStore* store);

}  // namespace qlbcore
