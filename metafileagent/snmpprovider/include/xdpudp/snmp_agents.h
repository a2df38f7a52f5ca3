// The target agents of the SNMP provider's collection actions. An action names its agents
// in an AGENTINFO parameter; each agent becomes one SNMPMonitorNodeEntry on the action's
// worker, shared (by interest count) with every other action of that worker naming the
// same agent, with optional alternate addresses and a community. A network address is
// expanded into its hosts.
//
// Lock order: the anchor's GlobalNodeInterestLock, then the worker's SNMPMonitorNodeLock.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <mutex>

struct DP_Anchor;
struct ActionEntry;
struct ActionWorkerTaskEntry;
struct ApplicationEntry;
struct TableEntry;
struct AttributeEntry;

// Bytes of the address text buffers of agent and alternate entries.
inline constexpr int QAVP_SNMP_ADDRESS_TEXT_SIZE = 256;
inline constexpr uint16_t QAVP_SNMP_AGENT_PORT = 161;

// One alternate address of an agent: answers from it count as the agent's.
struct AlternateSNMPMonitorNodeEntry {
  AlternateSNMPMonitorNodeEntry* pNext;
  char* Name;                  // own storage
  char* AddressText;           // own storage of QAVP_SNMP_ADDRESS_TEXT_SIZE bytes
  char* Community;             // own storage
  sockaddr_in6 SocketAddress;  // IPv4 or IPv6 form, 28 bytes
  uint16_t Port;
};

// One target agent of a worker. One allocation holds the head, the node name and the
// community; the address text has its own, and a community replaced from the community
// file too (CommunityReplaced set).
struct SNMPMonitorNodeEntry {
  SNMPMonitorNodeEntry* pNext;
  char* NodeName;     // as the parameter wrote it, without its port suffix
  char* AddressText;  // own storage of QAVP_SNMP_ADDRESS_TEXT_SIZE bytes
  char* Community;    // empty when none could be assigned
  sockaddr_in6 SocketAddress;
  AttributeEntry* pAttrEntry;                  // the agent's own copy of the source's attributes
  AlternateSNMPMonitorNodeEntry* pAlternates;  // owned by this entry alone
  uint16_t Port;
  uint16_t InterestCount;
  uint16_t NetworkMember;
  uint16_t CommunityReplaced;
  uint16_t MonitorNodeNoDataSend;  // 1 while a no-data status is reported for the agent
};

// One agent named by one action; the action keeps the list until its delete.
struct MonitorAgentNameEntry {
  MonitorAgentNameEntry* pNext;
  char* ServiceAddressText;  // none here; freed when set
  int32_t Port;
  char AddressText[1];  // the address text, inline
};

// An SNMP worker's extension: the table it serves, its target agents, the requests and
// interval it polls at; the worker task creates it.
struct SNMPWorkerTaskExtension {
  int32_t ActionInterestCount = 0;        // start requests being served; SWKEparameterLock
  int32_t Interval = 0;                   // seconds between polls; SWKEparameterLock
  ActionEntry* CurrentAction = nullptr;   // the start request that bound the worker
  SNMPMonitorNodeEntry* pSMNE = nullptr;  // guarded by SNMPMonitorNodeLock
  // What the worker serves; set and cleared under GlobalActionTaskLock, under which the
  // other workers' starts and stops look for the serving worker.
  ApplicationEntry* pSNMPmibAppl = nullptr;
  TableEntry* pSNMPmibGroup = nullptr;
  char* ActionInfo = nullptr;  // copy of the last AGENTINFO parameter, engine storage
  std::mutex SNMPMonitorNodeLock;
  std::mutex SWKEparameterLock;
  // The list changed since the MIB interest file was written; GlobalNodeInterestLock.
  uint16_t ChangeFlag = 0;
  uint16_t HideCommunity = 0;
  // A start or stop request changed the agents or the interval: the monitor's wait ends.
  uint16_t WakeUp = 0;  // SWKEparameterLock
  // The stamp of the last completed sample; all zeros while there is none.
  // GlobalNodeInterestLock.
  char LastSampleStamp[17] = "0000000000000000";
  // Starts and stops on other workers' threads using this worker and its extension; the
  // worker's end waits for them. GlobalActionTaskLock.
  int32_t Users = 0;
  // The monitor ended because no request or agent was left: no start joins the worker any
  // more, one made from then on gets a worker of its own. GlobalActionTaskLock.
  uint16_t LeftTable = 0;
};

// Bounds of an AGENTINFO text: longer names and communities, and items past the count,
// are passed over with a trace.
inline constexpr int QAVP_SNMP_MAX_AGENT_NAME = 255;
inline constexpr int QAVP_SNMP_MAX_AGENT_ITEMS = 1024;
// The most hosts a network expands into (a class C network).
inline constexpr int QAVP_SNMP_MAX_NETWORK_HOSTS = 254;

// Adds the parameter's agents to the extension (namesOnly 0) and gives the action's
// list of agent names in *names (null when none).
void QAVP_SNMPaddAgentNodes(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension,
                            const char* parameter, MonitorAgentNameEntry** names, int namesOnly);
// Withdraws the action's interest in its agents and frees the entries nobody wants. It
// takes GlobalActionTaskLock and GlobalActionLock, so the caller holds neither.
void QAVP_SNMPdeleteAgentNodes(DP_Anchor* anchor, ActionEntry* action);
namespace xdpudp::snmp {
// The same for an action that does not name the worker whose agents it withdraws (a stop
// by agents): the worker is given.
void DeleteAgentNodes(DP_Anchor* anchor, ActionEntry* action, ActionWorkerTaskEntry* worker);
}  // namespace xdpudp::snmp
// Frees an unlinked entry after sending the agent's row-deletion row to the table.
void QAVP_SNMPfreeMonitorNodeEntry(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension,
                                   SNMPMonitorNodeEntry* entry);
// Frees a list of agent names.
void QAVP_FreeMonitorAgentNameList(MonitorAgentNameEntry* names);

// The port suffix ("name[1161]") of text into *port: 1, or 0 for an empty text.
// inPlace 1 removes the suffix from the text.
int QAVP_ObtainAgentPortNumber(char* text, uint16_t* port, int inPlace);
// The alternates of "a[port] community | b ..." as a new chain, or null.
AlternateSNMPMonitorNodeEntry* QAVP_ConstructAlternateSNMPMonitorNodeEntry(const char* text);
int QAVP_FreeAlternateSNMPMonitorNodeEntry(AlternateSNMPMonitorNodeEntry* chain);

// The hosts of the network at address as blank-separated address texts in *list (new
// storage, free with QAV0_FreeStorage; null when none): their number, 0 when the address
// is a node, a network of more than QAVP_SNMP_MAX_NETWORK_HOSTS hosts, or not class C.
int QAVP_ConstructNetworkNodeList(DP_Anchor* anchor, char** list, sockaddr_in6 address);

// The process-wide default community (QAVP_SNMP_NET_COMMUNITY), read once.
const char* QAVP_SNMPdefaultCommunity();
