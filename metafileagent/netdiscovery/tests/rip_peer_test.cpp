// RIP route discovery between two network namespaces joined by a veth pair: tshark reads
// the broadcast request and a steered neighbour (tests/peers/rip) answers it.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "discovery_fixture.h"
#include "qavsnmp/discovery.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "qtest/test_directory.h"
#include "rip.h"
#include "xdpudp/storage.h"

namespace {

using namespace qavsnmp::testing;
using qavsnmp::ProviderTable;

constexpr const char* kHost = "10.88.0.2";
constexpr const char* kNeighbour = "10.88.0.1";

std::string SourceDir() {
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  return source != nullptr ? source : ".";
}

std::string Hex(uint32_t network) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&network);
  char text[9];
  snprintf(text, sizeof(text), "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
  return text;
}

// A response: command, version, then entries of family 2 with address, mask 0, hop 0 and
// metric, written out byte by byte.
std::string Response(int command, int version,
                     const std::vector<std::pair<std::string, int>>& routes) {
  char head[9];
  snprintf(head, sizeof(head), "%02x%02x0000", command, version);
  std::string hex = head;
  for (const auto& [address, metric] : routes) {
    char m[9];
    snprintf(m, sizeof(m), "%08x", metric);
    hex += "00020000" + Hex(Ip(address.c_str())) + "00000000" + "00000000" + m;
  }
  return hex;
}

NetworkEntry* Known(const char* address) {
  uint32_t addr = Ip(address);
  return QAVS_LocateKnownNetwork(&addr);
}

RouterEntry* RouterAt(NetworkConfigurationBlock* block, const char* address) {
  for (RouterEntry* router = block->pRE.load(); router != nullptr; router = router->pNextRE.load())
    if (router->RouterAddr == Ip(address)) return router;
  return nullptr;
}

class RipPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.ok()) << host_.error();
    ASSERT_TRUE(peer_.ok()) << peer_.error();
    ASSERT_TRUE(qtest::ConnectNamespaces(host_, "eth0", peer_, "p0"));
    ASSERT_TRUE(host_.Run(std::string("ip addr add ") + kHost + "/24 dev eth0"));
    ASSERT_TRUE(host_.Run(std::string("ip route add default via ") + kNeighbour));
    ASSERT_TRUE(peer_.Run(std::string("ip addr add ") + kNeighbour + "/24 dev p0"));
    QAV0_PutEnv((std::string("QAV_DCH_HOSTNAME=") + kHost).c_str());
    dir_ = qtest::FreshDirectory("rip");
    ASSERT_FALSE(dir_.empty());
    QAV0_PutEnv(("QAV_WORK_PATH=" + dir_ + "/").c_str());
    fixture_ = std::make_unique<DiscoveryFixture>();
  }
  void TearDown() override {
    QAVS_CloseRouterPort();
    fixture_.reset();
  }

  qtest::NetworkNamespace host_{"riph"};
  qtest::NetworkNamespace peer_{"ripp"};
  std::unique_ptr<DiscoveryFixture> fixture_;
  std::string dir_;
};

TEST_F(RipPeerTest, BroadcastRequestAndTheAnswersItCounts) {
  std::string probe;
  ASSERT_TRUE(peer_.Run("command -v tshark", &probe)) << "tshark is needed (Debian package tshark)";
  qtest::ChildProcess tshark(peer_.Exec(
      {"sh", "-c",
       "tshark -l -i p0 -c 1 -f 'udp dst port 520' -T fields -e rip.command -e rip.version "
       "-e rip.family -e rip.metric 2>&1"}));
  ASSERT_TRUE(tshark.started());
  ASSERT_NE(tshark.WaitFor("Capturing on"), "") << tshark.seen();
  // The capture runs a moment after tshark says so.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(peer_.Run("ip addr add 10.99.0.1/32 dev p0"));
  qtest::ChildProcess neighbour(
      peer_.Exec({"/usr/bin/python3", SourceDir() + "/tests/peers/rip/rip_peer.py"}));
  ASSERT_TRUE(neighbour.started());
  ASSERT_EQ(neighbour.ReadLine(), "READY");

  QAV0_PutEnv("QAVP_SNMP_ROUTEREQ_WAIT=2");
  std::thread discovery;
  {
    qtest::EnterNetworkNamespace inside(host_);
    ASSERT_TRUE(inside.entered());
    discovery = std::thread([block = fixture_->block] { QAVS_DiscoverRoutesViaBroadcast(block); });
  }
  std::string request = neighbour.ReadLine();
  ASSERT_EQ(request.rfind(std::string("RECV ") + kHost + " ", 0), 0u) << request;
  std::string port = request.substr(5 + strlen(kHost) + 1);
  port = port.substr(0, port.find(' '));
  EXPECT_EQ(request.substr(request.rfind(' ') + 1),
            "010100000000000000000000000000000000000000000010");

  auto send = [&](const char* from, int fromPort, const std::string& hex) {
    neighbour.Send("SEND " + std::string(from) + " " + std::to_string(fromPort) + " " + kHost +
                   " " + port + " " + hex + "\n");
    EXPECT_EQ(neighbour.ReadLine(), "SENT");
  };
  send(kNeighbour, 520, Response(2, 1, {{"10.2.0.0", 1}, {"10.3.0.0", 16}}));
  send(kNeighbour, 520, Response(2, 1, {{"10.2.0.0", 1}}));
  send(kNeighbour, 520, Response(1, 1, {{"10.5.0.0", 1}}));
  send(kNeighbour, 520, Response(2, 0, {{"10.6.0.0", 1}}));
  send(kNeighbour, 520, Response(2, 3, {{"10.7.0.0", 1}}));
  send(kNeighbour, 521, Response(2, 1, {{"10.8.0.0", 1}}));
  send("10.99.0.1", 520, Response(2, 1, {{"10.9.0.0", 1}}));
  for (int batch = 0; batch < 200; ++batch) {
    std::vector<std::pair<std::string, int>> routes;
    for (int i = 0; i < 25; ++i) {
      int n = batch * 25 + i;
      routes.push_back(
          {"10." + std::to_string(100 + n / 256) + "." + std::to_string(n % 256) + ".0", 1});
    }
    send(kNeighbour, 520, Response(2, 1, routes));
  }
  discovery.join();

  std::string decoded;
  for (int i = 0; i < 10 && decoded.find('\t') == std::string::npos; ++i)
    decoded = tshark.ReadLine(2);
  EXPECT_EQ(decoded, "1\t1\t0\t16") << tshark.seen();

  RouterEntry* router = RouterAt(fixture_->block, kNeighbour);
  ASSERT_NE(router, nullptr);
  EXPECT_EQ(router->RouterStatus, QAVS_ROUTER_ONLINE);
  NetworkEntry* learned = Known("10.2.0.0");
  ASSERT_NE(learned, nullptr);
  EXPECT_EQ(learned->NetMask, Mask("255.255.255.0"));
  EXPECT_EQ(router->RouterNet[0], learned) << "attached once, first";
  EXPECT_EQ(router->RouteMetric[0], 1);
  EXPECT_EQ(router->NextHopAddr[0], 0u);
  for (const char* never : {"10.3.0.0", "10.5.0.0", "10.6.0.0", "10.7.0.0", "10.8.0.0", "10.9.0.0"})
    EXPECT_EQ(Known(never), nullptr) << never;
  EXPECT_EQ(RouterAt(fixture_->block, "10.99.0.1"), nullptr);
  EXPECT_EQ(fixture_->block->TotalNet, qavsnmp::kMaxLearnedNetworks)
      << "5000 networks stop at the bound";
  EXPECT_NE(Known("10.100.0.0"), nullptr);
}

}  // namespace
