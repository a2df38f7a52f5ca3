// The network chain: adding entries with their masks and ranges, look-ups, the longest
// match, the class rules and the node arrays.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "discovery_fixture.h"
#include "qavsnmp/discovery.h"
#include "qtest/trace_capture.h"
#include "xdpudp/storage.h"

namespace {

using qavsnmp::testing::DiscoveryFixture;
using qavsnmp::testing::Ip;
using qavsnmp::testing::Mask;

struct AddCase {
  const char* address;
  const char* mask;  // null: none given
  uint32_t expectedMask;
  int32_t expectedRange;  // 0: not added
};

TEST(NetworkListTest, MasksAndRangesOfNewNetworks) {
  const AddCase cases[] = {
      {"10.1.2.0", nullptr, 0xFFFFFF00u, 255},
      {"10.1.0.0", "255.255.0.0", 0xFFFF0000u, 65535},
      {"10.0.0.0", "255.0.0.0", 0xFF000000u, 65535},
      {"10.3.3.0", "255.255.255.240", 0xFFFFFFF0u, 15},
      {"10.9.9.9", "255.255.255.255", 0, 0},
      {"0.0.0.0", "255.0.0.0", 0, 0},
  };
  DiscoveryFixture fixture;
  int added = 0;
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.address);
    NetworkEntry* entry = fixture.AddNetwork(c.address, c.mask);
    if (c.expectedRange == 0) {
      EXPECT_EQ(entry, nullptr);
      continue;
    }
    ASSERT_NE(entry, nullptr);
    ++added;
    EXPECT_EQ(static_cast<uint32_t>(entry->NetMask), c.expectedMask);
    EXPECT_EQ(entry->ManagedRange, c.expectedRange);
    EXPECT_EQ(entry->PollInterval, 300u);
    EXPECT_EQ(entry->ManagementState.load(), QAVS_NET_NOT_MANAGED);
    ASSERT_NE(entry->NodeStat, nullptr);
    EXPECT_EQ(std::string(entry->NodeStat, static_cast<size_t>(c.expectedRange)),
              std::string(static_cast<size_t>(c.expectedRange), '0'));
    EXPECT_EQ(entry->NodeMinTime[0], 0xFFFF);
    EXPECT_EQ(entry->NodeMinTime[c.expectedRange - 1], 0xFFFF);
    EXPECT_EQ(entry->NodeMaxTime[c.expectedRange - 1], 0);
    EXPECT_EQ(entry->NodeCurTime[0], 0);
  }
  EXPECT_EQ(fixture.block->TotalNet, added);
  EXPECT_EQ(fixture.block->pNE.load()->HopCount.load(), 0u) << "the first entry ever";
  EXPECT_EQ(fixture.block->pLastNE.load()->HopCount.load(), 16u);
  EXPECT_EQ(QAVS_RepairNetworkList(), 0);
}

TEST(NetworkListTest, SecondAddOfANetworkLeavesTheFirstEntry) {
  DiscoveryFixture fixture;
  NetworkEntry* first = fixture.AddNetwork("192.168.7.0", nullptr);
  ASSERT_NE(first, nullptr);
  first->PollInterval = 60;
  EXPECT_EQ(fixture.AddNetwork("192.168.7.0", "255.255.0.0"), nullptr);
  EXPECT_EQ(first->NetMask, Mask("255.255.255.0"));
  EXPECT_EQ(first->PollInterval, 60u);
  EXPECT_EQ(fixture.block->TotalNet, 1);
  uint32_t addr = Ip("192.168.7.0");
  EXPECT_EQ(QAVS_LocateKnownNetwork(&addr), first);
}

TEST(NetworkListTest, KnownNetworksAndTheEmptyAddress) {
  DiscoveryFixture fixture;
  uint32_t none = 0;
  NetworkEntry* out = reinterpret_cast<NetworkEntry*>(1);
  EXPECT_FALSE(QAVS_IsKnownNetwork(&none, &out));
  EXPECT_EQ(out, nullptr);
  NetworkEntry* entry = fixture.AddNetwork("10.4.0.0", "255.255.0.0");
  out = reinterpret_cast<NetworkEntry*>(1);
  EXPECT_TRUE(QAVS_IsKnownNetwork(&none, &out));
  EXPECT_EQ(out, nullptr);
  uint32_t known = Ip("10.4.0.0");
  EXPECT_TRUE(QAVS_IsKnownNetwork(&known, &out));
  EXPECT_EQ(out, entry);
  EXPECT_TRUE(QAVS_IsKnownNetwork(&known, nullptr));
  uint32_t unknown = Ip("10.5.0.0");
  EXPECT_FALSE(QAVS_IsKnownNetwork(&unknown, &out));
}

TEST(NetworkListTest, LongestMatchWhicheverOrderTheNetworksCameIn) {
  for (bool wideFirst : {true, false}) {
    SCOPED_TRACE(wideFirst ? "/8 first" : "/24 first");
    DiscoveryFixture fixture;
    NetworkEntry* wide = nullptr;
    NetworkEntry* narrow = nullptr;
    if (wideFirst) wide = fixture.AddNetwork("10.0.0.0", "255.0.0.0");
    narrow = fixture.AddNetwork("10.1.2.0", "255.255.255.0");
    if (!wideFirst) wide = fixture.AddNetwork("10.0.0.0", "255.0.0.0");
    fixture.AddNetwork("10.1.0.0", "255.255.0.0");
    uint32_t host = Ip("10.1.2.7");
    EXPECT_EQ(QAVS_LocateMyNetwork(&host), narrow);
    uint32_t other = Ip("10.200.0.1");
    EXPECT_EQ(QAVS_LocateMyNetwork(&other), wide);
    uint32_t outside = Ip("11.0.0.1");
    EXPECT_EQ(QAVS_LocateMyNetwork(&outside), nullptr);
  }
}

// The longest match as the chain defines it: of the entries holding the host, the one
// with the numerically largest mask, the first found on equal masks.
NetworkEntry* ChainLongestMatch(NetworkConfigurationBlock* block, uint32_t host) {
  NetworkEntry* best = nullptr;
  for (NetworkEntry* entry = block->pNE.load(); entry != nullptr; entry = entry->pNext.load()) {
    uint32_t mask = static_cast<uint32_t>(entry->NetMask);
    if ((htonl(mask) & host) != entry->NetworkAddr) continue;
    if (best == nullptr || mask > static_cast<uint32_t>(best->NetMask)) best = entry;
  }
  return best;
}

TEST(NetworkListTest, LongestMatchAgreesWithAWalkOfTheChain) {
  DiscoveryFixture fixture;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 400; ++i) {
    int prefix = 8 + static_cast<int>(next() >> 16) % 23;  // /8 to /30
    uint32_t mask = ~0u << (32 - prefix);
    // Networks crowd into 10.0.0.0/14, so that many nest.
    uint32_t network = htonl((0x0A000000u | ((next() >> 4) & 0x0003FFFFu)) & mask);
    QAVS_UpdateNetworkListEntry(&network, static_cast<int32_t>(mask), 0);
  }
  int matched = 0;
  for (int i = 0; i < 3000; ++i) {
    uint32_t host = htonl(0x0A000000u | ((next() >> 4) & 0x0003FFFFu));
    NetworkEntry* expected = ChainLongestMatch(fixture.block, host);
    ASSERT_EQ(QAVS_LocateMyNetwork(&host), expected) << i;
    matched += expected != nullptr;
  }
  EXPECT_GT(matched, 1000);
}

TEST(NetworkListTest, ClassMasks) {
  const std::pair<const char*, const char*> cases[] = {
      {"10.1.2.3", "255.0.0.0"},        {"127.0.0.1", "255.0.0.0"},
      {"128.0.0.1", "255.255.0.0"},     {"191.255.1.1", "255.255.0.0"},
      {"192.0.0.1", "255.255.255.0"},   {"223.1.1.1", "255.255.255.0"},
      {"224.0.0.1", "255.255.255.255"}, {"255.1.1.1", "255.255.255.255"},
  };
  for (const auto& [address, mask] : cases) {
    SCOPED_TRACE(address);
    uint32_t addr = Ip(address);
    EXPECT_EQ(QAVS_GetStandardNetMask(&addr), Ip(mask));
    uint32_t network = 0;
    QAVS_Netnum(&network, &addr);
    EXPECT_EQ(network, addr & Ip(mask));
  }
  EXPECT_TRUE(QAVS_IsStandardSubnetMask(Mask("255.0.0.0")));
  EXPECT_TRUE(QAVS_IsStandardSubnetMask(Mask("255.255.0.0")));
  EXPECT_TRUE(QAVS_IsStandardSubnetMask(Mask("255.255.255.0")));
  EXPECT_FALSE(QAVS_IsStandardSubnetMask(Mask("255.255.255.128")));
  EXPECT_FALSE(QAVS_IsStandardSubnetMask(Mask("255.255.255.255")));
  EXPECT_FALSE(QAVS_IsStandardSubnetMask(0));
}

TEST(NetworkListTest, NetworkOfAHostAddressWithAKnownSubnetMask) {
  uint32_t host = Ip("172.16.5.9");
  uint32_t network = 0;
  {
    DiscoveryFixture fixture;
    QAVS_RetrieveNetworkAddress(&network, &host);
    EXPECT_EQ(network, Ip("172.16.0.0")) << "nothing known";
    fixture.AddNetwork("172.16.0.0", "255.255.0.0");
    QAVS_RetrieveNetworkAddress(&network, &host);
    EXPECT_EQ(network, Ip("172.16.0.0")) << "known with its class mask";
  }
  DiscoveryFixture fixture;
  NetworkEntry* subnetted = fixture.AddNetwork("172.16.0.0", "255.255.255.0");
  QAVS_RetrieveNetworkAddress(&network, &host);
  EXPECT_EQ(network, Ip("172.16.5.0"));
  NetworkEntry* subnet = fixture.AddNetwork("172.16.5.0", "255.255.255.0");
  EXPECT_EQ(QAVS_LocateBaseNetworkEntry(subnet), subnetted);
  NetworkEntry* lone = fixture.AddNetwork("10.7.7.0", nullptr);
  EXPECT_EQ(QAVS_LocateBaseNetworkEntry(lone), nullptr);
}

TEST(NetworkListTest, StorageShortageForEntriesAndArrays) {
  DiscoveryFixture fixture;
  qtest::TraceCapture trace;
  QAV0_FailStorageOfSize(static_cast<int32_t>(sizeof(NetworkEntry)), 0);
  EXPECT_EQ(fixture.AddNetwork("10.11.0.0", "255.255.0.0"), nullptr);
  EXPECT_TRUE(
      trace.Has("Unable to allocate NetworkEntry control block for NetworkAddr <10.11.0.0>"));
  // The second of the three time arrays of a /26 (63 slots of two bytes) fails.
  QAV0_FailStorageOfSize(63 * 2, 1);
  NetworkEntry* entry = fixture.AddNetwork("10.12.0.0", "255.255.255.192");
  ASSERT_NE(entry, nullptr) << "an entry without arrays is still known";
  EXPECT_EQ(entry->NodeStat, nullptr);
  EXPECT_EQ(entry->NodeMinTime, nullptr);
  EXPECT_EQ(entry->NodeCurTime, nullptr);
  EXPECT_EQ(entry->NodeMaxTime, nullptr);
  EXPECT_TRUE(trace.Has("Unable to allocate NodeMinTime, NodeCurTime, and NodeMaxTime arrays"));
  QAV0_FailStorageOfSize(0, 0);
  EXPECT_EQ(fixture.block->TotalNet, 1);
}

TEST(NetworkListTest, BlockTakesItsSettingsAndFileNames) {
  QAV0_PutEnv("QAVP_SNMP_CHECK_CONFIG_INTERVAL=900");
  QAV0_PutEnv("QAVP_SNMP_PING_TIMEOUT=250");
  QAV0_PutEnv("QAV_WORK_PATH=/tmp/qavsnmp_work/");
  DiscoveryFixture fixture;
  ASSERT_NE(fixture.block, nullptr);
  EXPECT_EQ(fixture.block->CheckNetworkInterval, 900);
  EXPECT_EQ(fixture.block->PingTimeout, 250);
  EXPECT_EQ(fixture.block->NetDataTTL, 14400);
  EXPECT_STREQ(fixture.block->Community, "public");
  EXPECT_STREQ(fixture.block->NetworkConfigFile, "/tmp/qavsnmp_work/QAVSNTMP");
  EXPECT_STREQ(fixture.block->RouterConfigFile, "/tmp/qavsnmp_work/QAVSRTMP");
  EXPECT_EQ(fixture.block->DiscoverRange, 255);
  EXPECT_EQ(fixture.block->HalfCycle, 1);
  EXPECT_NE(fixture.block->RecordBuffer, nullptr);
}

}  // namespace
