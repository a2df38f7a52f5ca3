// The hosts of a network address named as a target agent.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "snmp_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_networks.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB network_trace = {"network_node_list", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr uint32_t kClassCRange = 255;

bool SameNetwork(const SNMPDiscoveredNetwork& network, const sockaddr_in6& address) {
  if (network.Family != address.sin6_family) return false;
  if (address.sin6_family == AF_INET6)
    return memcmp(network.Address, &address.sin6_addr, sizeof(in6_addr)) == 0;
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
  return memcmp(network.Address, &v4.sin_addr, 4) == 0;
}

// The host range of a discovered network at the address: true with *range when the list
// has it (*family its family).
bool DiscoveredRange(DP_Anchor* anchor, const sockaddr_in6& address, uint32_t* range) {
  SNMPDiscoveredNetworkList* list = anchor != nullptr ? anchor->pDiscoveredNetworks : nullptr;
  if (list == nullptr) return false;
  std::lock_guard<std::mutex> hold(list->ListLock);
  for (const SNMPDiscoveredNetwork* network = list->pFirst; network != nullptr;
       network = network->pNext) {
    if (!SameNetwork(*network, address)) continue;
    // An IPv6 network has no host list that fits: it is never expanded.
    *range = network->Family == AF_INET6 ? UINT32_MAX : ~network->MaskValue;
    return true;
  }
  return false;
}

}  // namespace

int QAVP_ConstructNetworkNodeList(DP_Anchor* anchor, char** list, sockaddr_in6 address) {
  if (list == nullptr) return 0;
  *list = nullptr;
  uint32_t range = 0;
  if (!DiscoveredRange(anchor, address, &range)) {
    if (address.sin6_family != AF_INET) return 0;
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    uint32_t value = ntohl(v4.sin_addr.s_addr);
    if ((value & 0xFF) != 0) return 0;   // a node, not a network
    if ((value >> 29) != 0x6) return 0;  // not class C
    range = kClassCRange;
  }
  if (range < 2) return 0;
  if (range - 1 > static_cast<uint32_t>(QAVP_SNMP_MAX_NETWORK_HOSTS)) {
    SNMP_NOTE(network_trace, "Network of %u hosts is not expanded\n", range - 1);
    return 0;
  }
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
  uint32_t network = ntohl(v4.sin_addr.s_addr);
  std::string hosts;
  int count = 0;
  for (uint32_t host = 1; host < range; ++host) {
    in_addr one{htonl(network + host)};
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &one, text, sizeof text);
    hosts += text;
    hosts += ' ';
    ++count;
  }
  *list = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(hosts.size() + 1)));
  if (*list == nullptr) return 0;
  memcpy(*list, hosts.data(), hosts.size());
  return count;
}
