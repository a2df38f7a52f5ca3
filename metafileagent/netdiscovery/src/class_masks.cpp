// Class rules of IPv4 addresses: the class mask, the class network, and the network of a
// host address where a subnet of its class network is known.
#include <arpa/inet.h>

#include <cstring>
#include <mutex>

#include "discovery_trace.h"
#include "qavsnmp/discovery.h"
#include "records.h"
#include "xdpudp/local_host.h"

namespace {

RAS1_EPB netnum_trace = {"QAVS_Netnum", __FILE__, "QAVS", 0, 0};
RAS1_EPB local_trace = {"QAVS_GetLocalNetAddrString", __FILE__, "QAVS", 0, 0};

int NetworkOctets(uint32_t addr) {
  uint8_t first = reinterpret_cast<const uint8_t*>(&addr)[0];
  if (first < 128) return 1;
  if (first < 192) return 2;
  if (first < 224) return 3;
  return 4;
}

uint32_t MaskOfOctets(int octets) {
  return octets >= 4 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> (8 * octets));
}

}  // namespace

uint32_t QAVS_GetStandardNetMask(const uint32_t* addr) {
  return htonl(MaskOfOctets(NetworkOctets(*addr)));
}

bool QAVS_IsStandardSubnetMask(int32_t mask) {
  uint32_t value = static_cast<uint32_t>(mask);
  return value == 0xFF000000u || value == 0xFFFF0000u || value == 0xFFFFFF00u;
}

void QAVS_Netnum(uint32_t* out, const uint32_t* addr) {
  int octets = NetworkOctets(*addr);
  *out = *addr & htonl(MaskOfOctets(octets));
  if (::qfn::RAS1_Level(&netnum_trace) & RAS1_DETAIL) {
    char text[INET_ADDRSTRLEN];
    qavsnmp::DottedAddress(*out, text, sizeof(text));
    RAS1_Printf(&netnum_trace, __LINE__, "Network address class %d ->%s\n", octets, text);
  }
}

void QAVS_RetrieveNetworkAddress(uint32_t* out, const uint32_t* addr) {
  QAVS_Netnum(out, addr);
  // A class network known with a mask other than its class mask is subnetted: the
  // host's network is that subnet.
  NetworkEntry* entry = QAVS_LocateKnownNetwork(out);
  if (entry != nullptr &&
      htonl(static_cast<uint32_t>(entry->NetMask)) != QAVS_GetStandardNetMask(addr))
    *out = *addr & htonl(static_cast<uint32_t>(entry->NetMask));
}

const char* QAVS_GetLocalNetAddrString() {
  static char local_network[256];
  static std::once_flag computed;
  std::call_once(computed, [] {
    const char* own = QAV0_LocalHostAddrString();
    in_addr address{};
    if (own == nullptr || inet_pton(AF_INET, own, &address) != 1) return;
    uint32_t network = 0;
    QAVS_RetrieveNetworkAddress(&network, &address.s_addr);
    qavsnmp::DottedAddress(network, local_network, sizeof(local_network));
    QAVS_DETAIL(local_trace, "Local network address is %s\n", local_network);
  });
  return local_network;
}
