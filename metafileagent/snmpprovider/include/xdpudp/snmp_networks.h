// The networks the SNMP library discovered, as the engine's SNMP routines read them. The
// library publishes its list in the provider anchor (pDiscoveredNetworks) and owns the
// records; the engine only reads them and replaces their symbolic names, under ListLock.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <mutex>

struct SNMPDiscoveredNetwork {
  SNMPDiscoveredNetwork* pNext;
  int32_t Family;       // AF_INET or AF_INET6
  uint8_t Address[16];  // IPv4: the first 4 bytes, network order
  uint32_t MaskValue;   // host order; its complement is the network's host range
  char* SymbolicName;   // engine storage, or null
};

struct SNMPDiscoveredNetworkList {
  std::mutex ListLock;
  SNMPDiscoveredNetwork* pFirst = nullptr;
};
