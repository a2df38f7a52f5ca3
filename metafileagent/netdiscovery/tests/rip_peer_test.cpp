// RIP route discovery between two network namespaces joined by a veth pair: tshark reads
// the broadcast request, a steered scapy neighbour (tests/peers/rip) answers it, a real
// routing daemon (bird) teaches routes to the listening pass, and a stop during either
// pass's wait ends it.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "discovery_fixture.h"
#include "qavsnmp/discovery.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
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

// The words of a response for the neighbour: command, version, then network/metric for
// each entry; the neighbour builds the message with scapy's RIP layers.
std::string Response(int command, int version,
                     const std::vector<std::pair<std::string, int>>& routes) {
  std::string words = std::to_string(command) + " " + std::to_string(version);
  for (const auto& [address, metric] : routes)
    words += " " + address + "/" + std::to_string(metric);
  return words;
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
    // With broadcast addresses: a RIP version 1 router sends to the subnet's broadcast.
    ASSERT_TRUE(host_.Run(std::string("ip addr add ") + kHost + "/24 brd + dev eth0"));
    ASSERT_TRUE(host_.Run(std::string("ip route add default via ") + kNeighbour));
    ASSERT_TRUE(peer_.Run(std::string("ip addr add ") + kNeighbour + "/24 brd + dev p0"));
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
  // The scapy neighbour in the peer namespace, once it listens.
  std::unique_ptr<qtest::ChildProcess> Neighbour() {
    std::string probe;
    EXPECT_TRUE(peer_.Run("/usr/bin/python3 -c 'import scapy'", &probe))
        << "scapy is needed (Debian package python3-scapy): " << probe;
    auto neighbour = std::make_unique<qtest::ChildProcess>(
        peer_.Exec({"/usr/bin/python3", SourceDir() + "/tests/peers/rip/rip_peer.py"}));
    EXPECT_EQ(neighbour->ReadLine(), "READY") << neighbour->seen();
    return neighbour;
  }
  // Runs a pass on a thread that starts inside the host namespace; its future is ready
  // when the pass returned. The shutdown ends a pass that the test left waiting.
  std::future<void> PassAside(std::function<void(NetworkConfigurationBlock*)> pass) {
    qtest::EnterNetworkNamespace inside(host_);
    EXPECT_TRUE(inside.entered());
    return std::async(std::launch::async, [pass, block = fixture_->block] { pass(block); });
  }
  void ExpectTheStopEndsItWithinASecond(std::future<void>& pass) {
    auto stopped = std::chrono::steady_clock::now();
    fixture_->block->NetworkShutdown = 1;
    EXPECT_EQ(pass.wait_for(std::chrono::seconds(1)), std::future_status::ready)
        << "the pass waited on after the stop";
    pass.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(1));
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
  ASSERT_TRUE(peer_.Run("/usr/bin/python3 -c 'import scapy'", &probe))
      << "scapy is needed (Debian package python3-scapy): " << probe;
  ASSERT_TRUE(peer_.Run("ip addr add 10.99.0.1/32 dev p0"));
  qtest::ChildProcess neighbour(
      peer_.Exec({"/usr/bin/python3", SourceDir() + "/tests/peers/rip/rip_peer.py"}));
  ASSERT_TRUE(neighbour.started());
  ASSERT_EQ(neighbour.ReadLine(), "READY") << neighbour.seen();

  QAV0_PutEnv("QAVP_SNMP_ROUTEREQ_WAIT=2");
  qtest::TraceCapture trace;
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

  auto send = [&](const char* from, int fromPort, const std::string& response) {
    neighbour.Send("ANSWER " + std::string(from) + " " + std::to_string(fromPort) + " " + kHost +
                   " " + port + " " + response + "\n");
    EXPECT_EQ(neighbour.ReadLine(), "SENT") << neighbour.seen();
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
  // Both reached the host and were dropped for what they are.
  EXPECT_TRUE(trace.Has(std::string("RIP datagram from ") + kNeighbour + " port 521, not 520"));
  EXPECT_TRUE(trace.Has("RIP datagram from 10.99.0.1, on no connected network, dropped"));
  EXPECT_EQ(fixture_->block->TotalNet, qavsnmp::kMaxLearnedNetworks)
      << "5000 networks stop at the bound";
  EXPECT_NE(Known("10.100.0.0"), nullptr);
}

// The provider's shutdown during the wait for answers to the broadcast request (the
// setting's 15 s, four waits at most) ends the pass within a second.
TEST_F(RipPeerTest, AStopEndsTheBroadcastWaitWithinASecond) {
  auto neighbour = Neighbour();
  QAV0_PutEnv("QAVP_SNMP_ROUTEREQ_WAIT=15");
  std::future<void> pass = PassAside(&QAVS_DiscoverRoutesViaBroadcast);
  std::string request = neighbour->ReadLine();
  ASSERT_EQ(request.rfind(std::string("RECV ") + kHost + " ", 0), 0u) << request;
  ExpectTheStopEndsItWithinASecond(pass);
}

// The shutdown during the listening pass's wait for updates (20 s a wait, 40 s in all)
// ends the pass within a second; the pass is known to listen once a datagram it read is
// traced as dropped.
TEST_F(RipPeerTest, AStopEndsTheListeningWaitWithinASecond) {
  auto neighbour = Neighbour();
  qtest::TraceCapture trace;
  std::future<void> pass = PassAside([](NetworkConfigurationBlock* block) {
    qavsnmp::ListenRouterUpdates(block, std::chrono::seconds(40), std::chrono::seconds(20));
  });
  const std::string dropped = std::string("RIP datagram from ") + kNeighbour + " port 521";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!trace.Has(dropped) && std::chrono::steady_clock::now() < deadline) {
    neighbour->Send("ANSWER " + std::string(kNeighbour) + " 521 " + kHost + " 520 " +
                    Response(2, 1, {{"10.2.0.0", 1}}) + "\n");
    ASSERT_EQ(neighbour->ReadLine(), "SENT") << neighbour->seen();
    for (int poll = 0; poll < 20 && !trace.Has(dropped); ++poll)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(trace.Has(dropped)) << "the listening pass read nothing";
  ExpectTheStopEndsItWithinASecond(pass);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// bird as the neighbouring router, RIP version 1 with broadcasts every two seconds. It
// sends only classful networks in version 1, so it advertises two class C networks.
TEST_F(RipPeerTest, RoutesTaughtByBird) {
  std::string probe;
  ASSERT_TRUE(peer_.Run("command -v bird", &probe)) << "bird is needed (Debian package bird2)";
  const std::string config = dir_ + "/bird.conf";
  {
    std::ofstream out(config);
    out << "log \"" << dir_ << "/bird.log\" all;\n"
        << "router id " << kNeighbour << ";\n"
        << "protocol device { scan time 1; }\n"
        << "protocol static { ipv4; route 192.168.91.0/24 blackhole; "
           "route 192.168.92.0/24 blackhole; }\n"
        << "protocol rip {\n  debug all;\n  ipv4 { import all; export all; };\n"
        << "  interface \"p0\" { version 1; mode broadcast; update time 2; };\n}\n";
    ASSERT_TRUE(out.good());
  }
  qtest::ChildProcess bird(peer_.Exec({"bird", "-f", "-c", config, "-s", dir_ + "/bird.ctl"}));
  ASSERT_TRUE(bird.started());
  NameTable::Get().Set(kNeighbour, "bird");
  fixture_->engine.Clear();
  {
    qtest::EnterNetworkNamespace inside(host_);
    ASSERT_TRUE(inside.entered());
    // Updates come every two seconds; a wait of five sees each, the pass ends after ten.
    qavsnmp::ListenRouterUpdates(fixture_->block, std::chrono::seconds(10),
                                 std::chrono::seconds(5));
  }
  RouterEntry* router = RouterAt(fixture_->block, kNeighbour);
  ASSERT_NE(router, nullptr) << "bird's log:\n" << ReadAll(dir_ + "/bird.log");
  EXPECT_EQ(router->RouterStatus, QAVS_ROUTER_ONLINE);
  EXPECT_EQ(router->Unconfirmed.load(), 0);
  for (const char* address : {"192.168.91.0", "192.168.92.0"}) {
    NetworkEntry* network = Known(address);
    ASSERT_NE(network, nullptr) << address;
    EXPECT_EQ(network->NetMask, Mask("255.255.255.0")) << address;
    EXPECT_EQ(network->pGatewayRE.load(), router) << address;
    EXPECT_EQ(network->HopCount.load(), 1u) << address;
  }
  EXPECT_EQ(router->NetCount, 2) << "each network attached once";

  std::vector<std::string> routers = fixture_->engine.RowTexts(ProviderTable::kRouter);
  ASSERT_FALSE(routers.empty());
  EXPECT_EQ(routers[0].rfind(std::string("bird;") + kNeighbour + ";", 0), 0u) << routers[0];
  std::string networks;
  for (const std::string& row : fixture_->engine.RowTexts(ProviderTable::kNetSummary))
    networks += row + "\n";
  EXPECT_NE(networks.find("192.168.91;255.255.255.0;"), std::string::npos) << networks;
  EXPECT_NE(networks.find("192.168.92;255.255.255.0;"), std::string::npos) << networks;

  QAVS_WriteRouterConfigToExt(fixture_->block);
  EXPECT_NE(ReadAll(dir_ + "/QAVSRTMP").find(std::string("\n") + kNeighbour + ",bird,"),
            std::string::npos)
      << ReadAll(dir_ + "/QAVSRTMP");
}

}  // namespace
