// The SNMP worker's SNMPSET: the attribute the parameter names, and for a column the
// instance to set (" OID=" or the column's first instance from the agent).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lock_hold.h"
#include "snmp_trace.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/anchor.h"
#include "xdpudp/ber.h"
#include "xdpudp/local_host.h"
#include "xdpudp/lookups.h"
#include "xdpudp/model.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/snmp_set.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB set_action_trace = {"set_action", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int kDefaultAgentPort = 161;
constexpr int kNotFoundText = 25;
constexpr int kNotScalarText = 26;
constexpr int kNoInstanceText = 39;

using Hold = xdpudp::snmp::Hold;

struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

struct Encoded {
  uint8_t* bytes = nullptr;
  ~Encoded() { QAV0_FreeStorage(&bytes); }
};

// The value after the first "=" following keyword (blanks skipped) up to the next blank.
std::string ValueAfter(const std::string& text, const char* keyword) {
  const size_t at = text.find(keyword);
  if (at == std::string::npos) return std::string();
  size_t first = text.find('=', at);
  if (first == std::string::npos) return std::string();
  ++first;
  while (first < text.size() && text[first] == ' ') ++first;
  const size_t end = text.find(' ', first);
  return text.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

void Fail(ActionEntry* entry, int text) {
  entry->ActionStatus = 9;
  QAVP_SetActionResultText(entry, text);
}

// The agent entry of the text ("name[port]", port 161 by default) on any worker; the
// caller holds GlobalActionTaskLock and GlobalNodeInterestLock.
SNMPMonitorNodeEntry* LocateLocked(DP_Anchor* anchor, const char* agent) {
  std::string name = agent;
  int port = kDefaultAgentPort;
  const size_t open = name.rfind('[');
  if (open != std::string::npos) {
    const size_t close = name.find(']', open);
    if (close != std::string::npos) {
      const char* digits = name.c_str() + open + 1;
      while (*digits == ' ') ++digits;
      const long given = strtol(digits, nullptr, 10);
      if (given >= 1 && given <= 65535) port = static_cast<int>(given);
    }
    name.resize(open);
  }
  for (ActionWorkerTaskEntry* worker = anchor->pAW; worker != nullptr; worker = worker->pNext) {
    SNMPWorkerTaskExtension* extension = worker->pWorkerTaskExtension;
    if (extension == nullptr) continue;
    std::lock_guard<std::mutex> hold(extension->SNMPMonitorNodeLock);
    for (SNMPMonitorNodeEntry* entry = extension->pSMNE; entry != nullptr; entry = entry->pNext)
      if (entry->NodeName != nullptr && name == entry->NodeName && entry->Port == port)
        return entry;
  }
  return nullptr;
}

// A copy of an agent entry that stays valid when the worker serving the agent lets it
// go: address, community and alternate addresses.
class AgentCopy {
 public:
  explicit AgentCopy(const SNMPMonitorNodeEntry* agent) {
    entry_ = *agent;
    entry_.pNext = nullptr;
    entry_.NodeName = entry_.AddressText = nullptr;
    entry_.pAttrEntry = nullptr;
    community_ = agent->Community != nullptr ? agent->Community : "";
    entry_.Community = community_.data();
    for (const AlternateSNMPMonitorNodeEntry* a = agent->pAlternates; a != nullptr; a = a->pNext) {
      AlternateSNMPMonitorNodeEntry copy{};
      copy.SocketAddress = a->SocketAddress;
      copy.Port = a->Port;
      alternates_.push_back(copy);
    }
    for (size_t i = 0; i + 1 < alternates_.size(); ++i) alternates_[i].pNext = &alternates_[i + 1];
    entry_.pAlternates = alternates_.empty() ? nullptr : alternates_.data();
  }
  AgentCopy(const AgentCopy&) = delete;
  AgentCopy& operator=(const AgentCopy&) = delete;
  const SNMPMonitorNodeEntry* entry() const { return &entry_; }

 private:
  SNMPMonitorNodeEntry entry_{};
  std::string community_;
  std::vector<AlternateSNMPMonitorNodeEntry> alternates_;
};

// The first instance of a tabular SET's column on its agent: the worker's first agent,
// else the one NETADDR= names. 0 without an agent.
int FirstInstance(DP_Anchor* anchor, ActionWorkerTaskEntry* worker, const std::string& parameter,
                  const AttributeEntry* attribute, uint8_t** oid) {
  std::unique_ptr<AgentCopy> agent;
  if (SNMPWorkerTaskExtension* extension =
          worker != nullptr ? worker->pWorkerTaskExtension : nullptr) {
    Hold interest(&anchor->GlobalNodeInterestLock);
    std::lock_guard<std::mutex> hold(extension->SNMPMonitorNodeLock);
    if (extension->pSMNE != nullptr) agent = std::make_unique<AgentCopy>(extension->pSMNE);
  }
  const std::string address = ValueAfter(parameter, "NETADDR");
  if (agent == nullptr && !address.empty()) {
    Hold workers(&anchor->GlobalActionTaskLock);
    Hold interest(&anchor->GlobalNodeInterestLock);
    if (const SNMPMonitorNodeEntry* found = LocateLocked(anchor, address.c_str()))
      agent = std::make_unique<AgentCopy>(found);
  }
  if (agent == nullptr) {
    SNMP_ERROR(set_action_trace, "***** no agent entry for the SET of <%s>\n", attribute->AttrName);
    return 0;
  }
  return QAVP_GetTableOIDptr(attribute, agent->entry(), oid);
}

}  // namespace

SNMPMonitorNodeEntry* QAVP_LocateMonitorNodeEntry(DP_Anchor* anchor, const char* agent) {
  if (anchor == nullptr || agent == nullptr) return nullptr;
  Hold workers(&anchor->GlobalActionTaskLock);
  Hold interest(&anchor->GlobalNodeInterestLock);
  return LocateLocked(anchor, agent);
}

int QAVP_GetTableOIDptr(const AttributeEntry* attribute, const SNMPMonitorNodeEntry* agent,
                        uint8_t** oid) {
  *oid = nullptr;
  if (agent == nullptr || attribute == nullptr || attribute->AttrOIDstring == nullptr) return 0;
  int error = 0;
  sockaddr_in6 local{};
  Socket socket{QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&local), 0,
                                     &error, 0)};
  if (socket.fd < 0) return 0;
  Encoded column;
  int32_t columnLength = 0;
  if (QAV0_FormatOIDfromString(attribute->AttrOIDstring, &column.bytes, &columnLength) != 1)
    return 0;
  std::vector<uint8_t> buffer(QAVP_SNMP_UDP_BUFFER_SIZE);
  const char* community = agent->Community != nullptr && agent->Community[0] != '\0'
                              ? agent->Community
                              : QAVP_SNMPdefaultCommunity();
  const int length =
      QAVP_SNMPconstructPDUbuffer(buffer.data(), QAVP_SNMP_UDP_BUFFER_SIZE, QAVP_SNMP_GETNEXT,
                                  column.bytes, columnLength, nullptr, 0, 1, community);
  if (length == 0) return 0;
  std::vector<char> instance(QAVP_SNMP_INSTANCE_SIZE);
  if (QAVP_SNMPretrieveCurrentVarInstance(
          socket.fd, buffer.data(), length, QAVP_SNMP_UDP_BUFFER_SIZE, instance.data(), 1,
          reinterpret_cast<const sockaddr*>(&agent->SocketAddress), attribute->AttrOIDstring,
          agent->pAlternates, &error) != 1)
    return 0;
  const std::string identifier = std::string(attribute->AttrOIDstring) + instance.data();
  int32_t identifierLength = 0;
  if (QAV0_FormatOIDfromString(identifier.c_str(), oid, &identifierLength) != 1) return 0;
  return identifierLength;
}

void QAVP_SNMPsetAction(DP_Anchor* anchor, ActionEntry* entry, ActionWorkerTaskEntry* worker) {
  const std::string parameter = entry->ActionParm != nullptr ? entry->ActionParm : "";
  AttributeEntry* attribute = QAVP_LocateSetAttribute(anchor, parameter.c_str());
  entry->ActionWorkState = 1;
  if (attribute == nullptr) {
    SNMP_ERROR(set_action_trace, "***** SET attribute not found\n");
    return Fail(entry, kNotFoundText);
  }
  if (attribute->AttrOID != nullptr) return QAVP_DoSNMPsetRequest(entry, attribute, nullptr, 0);

  Encoded oid;
  int oidLength = 0;
  const size_t given = parameter.find(" OID=");
  if (given != std::string::npos) {
    size_t first = given + strlen(" OID=");
    while (first < parameter.size() && parameter[first] == ' ') ++first;
    const size_t end = parameter.find(' ', first);
    const std::string instance =
        parameter.substr(first, end == std::string::npos ? std::string::npos : end - first);
    if (instance.empty() || parameter.compare(first, strlen("VALUE="), "VALUE=") == 0 ||
        attribute->AttrOIDstring == nullptr)
      return Fail(entry, kNoInstanceText);
    const std::string identifier = std::string(attribute->AttrOIDstring) + "." + instance;
    int32_t length = 0;
    if (QAV0_FormatOIDfromString(identifier.c_str(), &oid.bytes, &length) == 1) oidLength = length;
  } else {
    oidLength = FirstInstance(anchor, worker, parameter, attribute, &oid.bytes);
  }
  if (oidLength == 0) {
    SNMP_ERROR(set_action_trace, "***** no instance of tabular attribute <%s> to SET\n",
               attribute->AttrName);
    return Fail(entry, kNotScalarText);
  }
  QAVP_DoSNMPsetRequest(entry, attribute, oid.bytes, oidLength);
}
