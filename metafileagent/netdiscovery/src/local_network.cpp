// The host's own interfaces seed the network and router chains: addresses and masks
// from getifaddrs, default gateways from the kernel's route table. Nothing is run and no
// file is written for it.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "discovery_settings.h"
#include "discovery_trace.h"
#include "qavsnmp/discovery.h"
#include "records.h"
#include "xdpudp/local_host.h"

namespace {

RAS1_EPB local_trace = {"QAVS_RetrieveLocalNetworkInfo", __FILE__, "QAVS", 0, 0};

constexpr size_t kMaxInterfaces = 12;

struct Interface {
  std::string name;
  uint32_t address = 0;  // network order
  uint32_t mask = 0;     // network order
  uint32_t gateway = 0;  // network order, 0: none
};

// Default gateways by interface name. The table of the calling thread's network
// namespace, which a thread that entered another namespace must see.
std::map<std::string, uint32_t> DefaultGateways() {
  std::map<std::string, uint32_t> gateways;
  FILE* table = fopen("/proc/thread-self/net/route", "re");
  if (table == nullptr) return gateways;
  char line[512];
  while (fgets(line, sizeof(line), table) != nullptr) {
    char name[IFNAMSIZ + 1] = {};
    unsigned destination = 0;
    unsigned gateway = 0;
    unsigned flags = 0;
    // The kernel prints each address as the number its bytes make in memory.
    if (sscanf(line, "%16s %x %x %x", name, &destination, &gateway, &flags) != 4) continue;
    if (destination == 0 && (flags & RTF_GATEWAY) != 0 && (flags & RTF_UP) != 0 &&
        gateways.count(name) == 0)
      gateways[name] = gateway;
  }
  fclose(table);
  return gateways;
}

std::vector<Interface> CollectInterfaces() {
  std::vector<Interface> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  std::map<std::string, uint32_t> gateways = DefaultGateways();
  for (ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
    if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) continue;
    if ((item->ifa_flags & IFF_UP) == 0 || (item->ifa_flags & IFF_LOOPBACK) != 0) continue;
    Interface interface;
    interface.name = item->ifa_name;
    interface.address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr;
    if (interface.address == 0) continue;
    if (item->ifa_netmask != nullptr)
      interface.mask = reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)->sin_addr.s_addr;
    if (interface.mask == 0) {
      QAVS_DETAIL(local_trace, "Network mask not defined, entry skipped\n");
      continue;
    }
    auto gateway = gateways.find(interface.name);
    if (gateway != gateways.end())
      interface.gateway = gateway->second;
    else
      QAVS_DETAIL(local_trace, "Default Gateway not defined\n");
    if (found.size() == kMaxInterfaces) break;
    found.push_back(interface);
  }
  freeifaddrs(list);
  return found;
}

void AddGateway(uint32_t gateway, bool confirmed) {
  if (gateway == 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = gateway;
  RouterEntry* router = QAVS_UpdateDiscoveredRouter(&address, QAVS_ROUTER_VERIFY);
  if (router != nullptr && confirmed) router->Unconfirmed.store(0, std::memory_order_release);
}

}  // namespace

void QAVS_RetrieveLocalNetworkInfo(NetworkConfigurationBlock* block) {
  if (block == nullptr) return;
  std::vector<Interface> interfaces = CollectInterfaces();
  if (interfaces.empty()) {
    QAVS_ERROR(local_trace, "No ip adapter information found\n");
    return;
  }
  const Interface* own = &interfaces.front();
  if (const char* host = QAV0_LocalHostAddrString(); host != nullptr) {
    for (const Interface& interface : interfaces) {
      char text[INET_ADDRSTRLEN];
      qavsnmp::DottedAddress(interface.address, text, sizeof(text));
      if (strcmp(text, host) == 0) {
        own = &interface;
        break;
      }
    }
  }
  uint32_t ownNetwork = own->address & own->mask;
  char text[INET_ADDRSTRLEN];
  qavsnmp::DottedAddress(ownNetwork, text, sizeof(text));
  if (qavsnmp::settings::SaysNo(qavsnmp::settings::kManageLocalNetwork)) {
    QAVS_DETAIL(local_trace,
                "Skipping management of local network %s per environment variable "
                "QAVP_SNMP_MANAGE_LOCAL_NETWORK=N\n",
                text);
  } else if (NetworkEntry* entry = QAVS_UpdateNetworkListEntry(
                 &ownNetwork, static_cast<int32_t>(ntohl(own->mask)), 0);
             entry != nullptr) {
    entry->ManagementState.store(QAVS_NET_MANAGED, std::memory_order_release);
  }
  AddGateway(own->gateway, true);
  for (const Interface& interface : interfaces) {
    uint32_t network = interface.address & interface.mask;
    if (network != 0)
      QAVS_UpdateNetworkListEntry(&network, static_cast<int32_t>(ntohl(interface.mask)), 0);
    AddGateway(interface.gateway, false);
  }
}
