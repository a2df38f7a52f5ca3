// The host's interfaces seed the chains: run inside a network namespace with interfaces
// and a default route made by "ip", as an operator would.
#include <gtest/gtest.h>

#include <string>

#include "discovery_fixture.h"
#include "qavsnmp/discovery.h"
#include "qtest/network_namespace.h"
#include "xdpudp/storage.h"

namespace {

using qavsnmp::testing::DiscoveryFixture;
using qavsnmp::testing::Ip;
using qavsnmp::testing::Mask;

struct Namespaces {
  qtest::NetworkNamespace host{"ndh"};
  qtest::NetworkNamespace peer{"ndp"};
  std::string error;

  Namespaces() {
    if (!host.ok())
      error = host.error();
    else if (!peer.ok())
      error = peer.error();
    else if (!qtest::ConnectNamespaces(host, "eth0", peer, "p0") ||
             !qtest::ConnectNamespaces(host, "eth1", peer, "p1"))
      error = "veth pairs could not be made";
    else if (!host.Run("ip addr add 10.61.1.2/24 dev eth0") ||
             !host.Run("ip addr add 10.62.0.2/16 dev eth1") ||
             !host.Run("ip route add default via 10.61.1.1"))
      error = "addresses or the default route could not be set";
  }
};

NetworkEntry* Known(const char* address) {
  uint32_t addr = Ip(address);
  return QAVS_LocateKnownNetwork(&addr);
}

TEST(LocalNetworkTest, InterfacesGiveNetworksAndTheGatewayARouter) {
  Namespaces namespaces;
  ASSERT_TRUE(namespaces.error.empty()) << namespaces.error;
  qtest::EnterNetworkNamespace inside(namespaces.host);
  ASSERT_TRUE(inside.entered());
  DiscoveryFixture fixture;
  QAVS_RetrieveLocalNetworkInfo(fixture.block);

  NetworkEntry* own = Known("10.61.1.0");
  NetworkEntry* other = Known("10.62.0.0");
  ASSERT_NE(own, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(own->NetMask, Mask("255.255.255.0"));
  EXPECT_EQ(other->NetMask, Mask("255.255.0.0"));
  EXPECT_EQ(own->ManagementState.load(), QAVS_NET_MANAGED) << "the first interface is the own one";
  EXPECT_EQ(other->ManagementState.load(), QAVS_NET_NOT_MANAGED);
  EXPECT_EQ(fixture.block->TotalNet, 2);

  RouterEntry* gateway = fixture.block->pRE.load();
  ASSERT_NE(gateway, nullptr);
  EXPECT_STREQ(gateway->RouterAddrString, "10.61.1.1");
  EXPECT_EQ(gateway->RouterStatus, QAVS_ROUTER_VERIFY);
  EXPECT_EQ(gateway->Unconfirmed.load(), 0) << "the own gateway routes for this host";
  EXPECT_EQ(gateway->pNextRE.load(), nullptr);
  EXPECT_EQ(fixture.block->TotalRouters, 1);
}

TEST(LocalNetworkTest, OwnNetworkUnmanagedBySetting) {
  Namespaces namespaces;
  ASSERT_TRUE(namespaces.error.empty()) << namespaces.error;
  QAV0_PutEnv("QAVP_SNMP_MANAGE_LOCAL_NETWORK=n");
  qtest::EnterNetworkNamespace inside(namespaces.host);
  ASSERT_TRUE(inside.entered());
  DiscoveryFixture fixture;
  QAVS_RetrieveLocalNetworkInfo(fixture.block);
  NetworkEntry* own = Known("10.61.1.0");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->ManagementState.load(), QAVS_NET_NOT_MANAGED);
}

TEST(LocalNetworkTest, AThirteenthInterfaceIsIgnored) {
  qtest::NetworkNamespace host("ndm");
  ASSERT_TRUE(host.ok()) << host.error();
  for (int i = 1; i <= 13; ++i) {
    // Each pair's other end has no IPv4 address, so it counts for nothing.
    std::string device = "v" + std::to_string(i);
    ASSERT_TRUE(host.Run("ip link add " + device + " type veth peer name w" + std::to_string(i) +
                         " && ip addr add 10.70." + std::to_string(i) + ".1/24 dev " + device +
                         " && ip link set " + device + " up && ip link set w" + std::to_string(i) +
                         " up"));
  }
  qtest::EnterNetworkNamespace inside(host);
  ASSERT_TRUE(inside.entered());
  DiscoveryFixture fixture;
  QAVS_RetrieveLocalNetworkInfo(fixture.block);
  EXPECT_EQ(fixture.block->TotalNet, 12);
  EXPECT_NE(Known("10.70.12.0"), nullptr);
  EXPECT_EQ(Known("10.70.13.0"), nullptr);
  EXPECT_EQ(fixture.block->pRE.load(), nullptr) << "no default route, no router";
}

}  // namespace
