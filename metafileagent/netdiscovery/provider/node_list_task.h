// Managed node lists: one list task per list the engine queues, which polls its hosts
// each cycle with SNMP (sysServices, sysDescr) or, when SNMP does not answer, with pings,
// and keeps one MANAGED-NODES row per host in the list's own source; the server that
// starts a task for each queued list.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xdpudp/snmp_node_lists.h"

struct NetworkConfigurationBlock;

namespace qavsnmp {
class EngineServices;
}

// Node states.
enum : int16_t {
  QAVS_NODE_POLLED = 0,
  QAVS_NODE_TO_REMOVE = 1,
  QAVS_NODE_REMOVED = 2,
};

struct ManagedNodeListNodeEntry {
  std::string pNodeName;
  std::string pNodeAddrString;
  std::optional<std::string> pNodeType;
  std::optional<std::string> pNodeDesc;
  uint32_t Services = 0;
  int32_t Online = 0;
  int32_t PollCount = 0;
  int32_t DescAge = 1001;
  int16_t Changed = 1;
  int16_t NodeState = QAVS_NODE_POLLED;
  int32_t RespTime = 0;  // milliseconds
  sockaddr_in Address{};
};

// Fills one node entry from a definition of the list (family 0: a removed node).
void QAVS_InitializeManagedNodeNodeEntry(const ManagedNodeArray& definition,
                                         ManagedNodeListNodeEntry* node);
// Creates or extends the node array from the request's definitions when its changed flag
// is set (the request's ListLock held by the caller), then clears the flag.
void QAVS_BuildManagedNodeConfiguration(int oldCount, int newCount, ManagedNodeListEntry* request,
                                        std::vector<ManagedNodeListNodeEntry>* nodes);
// The list task's thread body: runs until the request's termination flag is set.
void QAVS_ManagedNodeListTask(ManagedNodeListEntry* request, NetworkConfigurationBlock* block);

namespace qavsnmp {

// The cycle of the list tasks: a cycle every cycleSeconds, pauses of at most maxPause
// seconds in sleeps of sleepMs. Tests shorten it; the defaults are the provider's.
struct NodeListTiming {
  int cycleSeconds = 60;
  int maxPauseSeconds = 30;
  int sleepMs = 3000;
};
void SetNodeListTiming(const NodeListTiming& timing);
NodeListTiming CurrentNodeListTiming();

// The pause after a cycle that took the given seconds.
int NodeListPause(int cycleTookSeconds, const NodeListTiming& timing);

// The node name of a resolved host name: cut at the "." in front of the local domain
// when the domain follows a ".", unless the name begins with "www." in either case.
std::string ShortNodeName(const std::string& resolved, const char* localDomain);
// The source's node name of a list: the list name; "*HOSTNAME" (any case) the host's
// name up to its first "."; another name beginning with "*" none.
std::string ListNodeName(const std::string& listName, const std::string& hostName);

// One MANAGED-NODES row of a node: the full row (type and description) or the short one;
// every value has ";" turned into "," and is cut to its attribute's length (lengths in row
// order; missing ones take the table's own sizes).
std::string ManagedNodeRow(const ManagedNodeListNodeEntry& node, bool full, const char* stamp,
                           const std::vector<int>& lengths);
// The delete row of a node: its address only.
std::string ManagedNodeDeleteRow(const ManagedNodeListNodeEntry& node,
                                 const std::vector<int>& lengths);

}  // namespace qavsnmp
