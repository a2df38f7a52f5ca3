// Fuzz entry of what route discovery and node checks read from the network: the input is
// a RIP response from a router of a provider block, a raw socket's ICMP datagram and an
// ICMP daemon reply. What RIP teaches stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "discovery_fixture.h"
#include "icmp_check.h"
#include "qfuzz/silent_trace.h"
#include "rip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  {
    qavsnmp::testing::DiscoveryFixture fixture(false);
    RouterEntry* router = fixture.AddRouter("10.88.0.1", QAVS_ROUTER_ONLINE);
    router->Unconfirmed = 0;
    QAVS_ProcessRIPmessage(data, size, router);
    if (fixture.block->TotalNet > qavsnmp::kMaxLearnedNetworks ||
        router->NetCount > router->NetCapacity)
      std::abort();
  }
  std::optional<qavsnmp::EchoReply> reply = qavsnmp::ReadRawReply(data, size);
  if (reply && size < 28) std::abort();
  qavsnmp::ReadDaemonReply(reinterpret_cast<const char*>(data), size);
  return 0;
}
