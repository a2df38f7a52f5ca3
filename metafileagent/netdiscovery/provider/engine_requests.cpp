#include "engine_requests.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "qfn/ber.h"
#include "records.h"
#include "xdpudp/snmp_name_files.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/snmp_node_requests.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/storage.h"

namespace qavsnmp::engine {

namespace {

sockaddr_in Agent(uint32_t address, uint16_t port) {
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(port);
  agent.sin_addr.s_addr = address;
  return agent;
}

}  // namespace

int EncodeOid(const std::string& dotted, uint8_t* out, size_t size) {
  uint32_t arcs[128];
  size_t count = 0;
  const char* at = dotted.c_str();
  if (*at == '.') ++at;
  while (*at != '\0' && count < std::size(arcs)) {
    char* end = nullptr;
    unsigned long arc = strtoul(at, &end, 10);
    if (end == at || arc > UINT32_MAX) return 0;
    arcs[count++] = static_cast<uint32_t>(arc);
    if (*end != '.' && *end != '\0') return 0;
    at = *end == '.' ? end + 1 : end;
  }
  size_t body = qfn::ber::ObjectIdentifierSize(arcs, count);
  if (count < 2 || body + 1 + qfn::ber::LengthSize(static_cast<uint32_t>(body)) > size) return 0;
  size_t used = 0;
  out[used++] = qfn::ber::kObjectIdentifier;
  used += qfn::ber::WriteLength(out + used, static_cast<uint32_t>(body));
  used += qfn::ber::WriteObjectIdentifier(out + used, arcs, count);
  return static_cast<int>(used);
}

std::string NetworkSymbolicName(uint32_t network) {
  sockaddr_in6 key{};
  sockaddr_in address = Agent(network, 0);
  memcpy(&key, &address, sizeof(address));
  char* name = QAVP_LocateSNMPnetworkSymbolicName(key);
  std::string text = name != nullptr ? name : "";
  QAV0_FreeStorage(&name);
  return text;
}

std::string NodeCommunityName(uint32_t address) {
  sockaddr_in agent = Agent(address, 161);
  const char* community = QAVP_LocateSNMPnodeCommunityName(reinterpret_cast<sockaddr*>(&agent));
  return community != nullptr ? community : "";
}

MibValue RetrieveOneVariable(int socket, uint32_t requestNumber, uint32_t agent,
                             const std::string& community, const std::string& oid) {
  uint8_t identifier[256];
  int identifierLength = EncodeOid(oid, identifier, sizeof(identifier));
  if (identifierLength == 0) return {};
  auto buffer = std::make_unique<uint8_t[]>(QAVP_SNMP_UDP_BUFFER_SIZE);
  sockaddr_in address = Agent(agent, 161);
  int32_t request = static_cast<int32_t>(requestNumber);
  int32_t status = 0;
  int32_t length = 0;
  char* value = nullptr;
  int type =
      QAVP_RetrieveOneMIBvariable(socket, buffer.get(), reinterpret_cast<sockaddr*>(&address),
                                  community.empty() ? nullptr : community.c_str(), &request,
                                  &status, identifierLength, identifier, &length, &value, 0);
  MibValue result;
  if (type != 0 && value != nullptr && length >= 0) {
    result.type = type;
    result.value.assign(value, static_cast<size_t>(length));
  }
  QAV0_FreeStorage(&value);
  return result;
}

std::string RetrieveNextInstance(int socket, uint32_t agent, const std::string& community,
                                 const std::string& base, const std::string& instance) {
  if (instance.size() >= QAVP_SNMP_INSTANCE_SIZE) return "";
  uint8_t identifier[256];
  int identifierLength = EncodeOid(base + instance, identifier, sizeof(identifier));
  if (identifierLength == 0) return "";
  std::string chosen = community.empty() ? NodeCommunityName(agent) : community;
  if (chosen.empty()) chosen = "public";
  if (socket < 0) return "";
  static std::atomic<int32_t> next_request{1};
  int32_t request = next_request.fetch_add(1) & 0x7fffffff;
  auto buffer = std::make_unique<uint8_t[]>(QAVP_SNMP_UDP_BUFFER_SIZE);
  int length = QAVP_SNMPconstructPDUbuffer(buffer.get(), QAVP_SNMP_UDP_BUFFER_SIZE,
                                           QAVP_SNMP_GETNEXT, identifier, identifierLength, nullptr,
                                           0, request, chosen.c_str());
  if (length <= 0) return "";
  char next[QAVP_SNMP_INSTANCE_SIZE] = {};
  memcpy(next, instance.data(), instance.size());
  sockaddr_in address = Agent(agent, 161);
  int socketError = 0;
  std::string column = base;
  if (!column.empty() && column[0] == '.') column.erase(0, 1);
  if (QAVP_SNMPretrieveCurrentVarInstance(socket, buffer.get(), length, QAVP_SNMP_UDP_BUFFER_SIZE,
                                          next, request, reinterpret_cast<sockaddr*>(&address),
                                          column.c_str(), nullptr, &socketError) == 0)
    return "";
  return std::string(next, strnlen(next, sizeof(next)));
}

namespace {

// The engine's managed node entry of an address, as its filters and MIB starts take it.
void FillNodeEntry(uint32_t address, ManagedNodeEntry* node) {
  auto* in = reinterpret_cast<sockaddr_in*>(&node->SocketAddress);
  in->sin_family = AF_INET;
  in->sin_port = htons(161);
  in->sin_addr.s_addr = address;
  DottedAddress(address, node->AddressText, sizeof(node->AddressText));
}

}  // namespace

void ReadNodeListConfiguration(DP_Anchor* anchor) {
  QAVP_ReadSNMPManagedNodeListConfigFile(anchor);
}

void ShutdownNodeLists(DP_Anchor* anchor) { QAVP_ShutdownSNMPManagedNodeListTask(anchor); }

int CheckNodeFilters(uint32_t address) {
  ManagedNodeEntry node;
  FillNodeEntry(address, &node);
  return QAVP_CheckManagedNodeFilters(&node);
}

void AutoStartCollection(DP_Anchor* anchor, uint32_t address) {
  ManagedNodeEntry node;
  FillNodeEntry(address, &node);
  QAVP_AutoStartMIBcollection(anchor, &node);
}

}  // namespace qavsnmp::engine
