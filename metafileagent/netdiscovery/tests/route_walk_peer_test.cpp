// Discovery against real peers in network namespaces: subnet validation finding a host
// that answers ping, the route-table walk of a router namespace running snmpd (its routes
// added with "ip route add", the requests read back by tshark), and the liveness scan of
// routers that answer ping, only SNMP, or nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "discovery_fixture.h"
#include "qavsnmp/discovery_tasks.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "qtest/test_directory.h"
#include "router_tasks.h"
#include "snmp_engine.h"
#include "xdpudp/storage.h"

namespace {

using qavsnmp::ProviderTable;
using qavsnmp::testing::DiscoveryFixture;
using qavsnmp::testing::Ip;
using qavsnmp::testing::SnmpEngine;

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Runs work on a thread that starts inside the namespace.
template <typename Work>
void Inside(const qtest::NetworkNamespace& ns, Work work) {
  qtest::EnterNetworkNamespace inside(ns);
  ASSERT_TRUE(inside.entered());
  std::thread(work).join();
}

NetworkEntry* Known(const char* address) {
  uint32_t addr = Ip(address);
  return QAVS_LocateKnownNetwork(&addr);
}

RouterEntry* Router(const char* address) {
  for (RouterEntry* router = QAVS_GetNCB()->pRE.load(); router != nullptr;
       router = router->pNextRE.load())
    if (router->RouterAddr == Ip(address)) return router;
  return nullptr;
}

// The host namespace (10.70.0.2) joined to a router namespace (10.70.0.1, and the
// addresses of its next hops) by a veth pair.
class RouterNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.ok()) << host_.error();
    ASSERT_TRUE(router_.ok()) << router_.error();
    ASSERT_TRUE(qtest::ConnectNamespaces(host_, "eth0", router_, "r0"));
    ASSERT_TRUE(host_.Run("ip addr add 10.70.0.2/24 dev eth0"));
    ASSERT_TRUE(router_.Run("ip link set lo up"));
    for (const char* address : {"10.70.0.1/24", "10.70.0.9/24", "10.70.0.254/24"})
      ASSERT_TRUE(router_.Run(std::string("ip addr add ") + address + " dev r0"));
    directory_ = qtest::FreshDirectory("routewalk-peer");
    ASSERT_FALSE(directory_.empty());
    QAV0_PutEnv(("QAV_WORK_PATH=" + directory_ + "/").c_str());
    QAV0_PutEnv("QAV_DCH_HOSTNAME=10.70.0.2");
    fixture_ = std::make_unique<DiscoveryFixture>();
    ASSERT_NE(fixture_->block, nullptr);
    fixture_->block->pDPAB = &engine_;
  }
  void TearDown() override {
    if (fixture_ != nullptr && fixture_->block != nullptr) {
      fixture_->block->NetworkShutdown = 1;
      EXPECT_TRUE(qavsnmp::WaitForDiscoveryThreads(fixture_->block, std::chrono::seconds(30)));
    }
    fixture_.reset();
    for (auto& child : children_) child->Finish(2, SIGTERM);
  }
  // snmpd in a namespace on every address, with its own configuration.
  void StartSnmpd(const qtest::NetworkNamespace& ns, const std::string& configuration) {
    std::string config = directory_ + "/snmpd-" + ns.name() + ".conf";
    std::ofstream(config) << configuration;
    auto agent = std::make_unique<qtest::ChildProcess>(
        ns.Exec({"snmpd", "-f", "-Lo", "-C", "-c", config, "udp:161"}),
        std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + directory_}, directory_);
    ASSERT_NE(agent->WaitFor("NET-SNMP version", 10), "")
        << "snmpd is needed (Debian package snmpd): " << agent->seen();
    children_.push_back(std::move(agent));
  }

  qtest::NetworkNamespace host_{"rwh"};
  qtest::NetworkNamespace router_{"rwr"};
  std::string directory_;
  SnmpEngine engine_;
  std::unique_ptr<DiscoveryFixture> fixture_;
  std::vector<std::unique_ptr<qtest::ChildProcess>> children_;
};

TEST_F(RouterNamespaceTest, TheRouteTableWalkAddsNetworksExclusionsAndNextHops) {
  ASSERT_TRUE(router_.Run("ip route add 192.0.2.0/24 dev lo"));
  ASSERT_TRUE(router_.Run("ip route add 10.71.0.0/16 via 10.70.0.9"));
  ASSERT_TRUE(router_.Run("ip route add default via 10.70.0.254"));
  // The router's own community; "public" only answers the system descriptions asked of
  // routers when they are added.
  StartSnmpd(router_, "rocommunity r0uter\nrocommunity public 10.70.0.0/24\nsysDescr lab router\n");
  auto tshark = std::make_unique<qtest::ChildProcess>(host_.Exec(
      {"sh", "-c",
       "exec tshark -i eth0 -l -n -f 'udp dst port 161' -T fields -E separator=/t -e "
       "frame.time_relative -e snmp.version -e snmp.community -e snmp.data -e snmp.name -e ip.dst "
       "2>&1"}));
  bool capturing = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !capturing && !tshark->OutputEnded() && std::chrono::steady_clock::now() < end;)
    capturing = tshark->ReadLine(1).find("Capture started") != std::string::npos;
  ASSERT_TRUE(capturing) << "tshark is needed (Debian package tshark): " << tshark->seen();

  fixture_->AddNetwork("10.70.0.0", "255.255.255.0");
  engine_.SetCommunity(Ip("10.70.0.1"), "r0uter");
  RouterEntry* router = nullptr;
  Inside(host_, [&] {
    router = fixture_->AddRouter("10.70.0.1", QAVS_ROUTER_VERIFY);
    // As the RIP pass confirms a router heard on its port.
    router->Unconfirmed = 0;
    QAVS_DiscoverRouterViaSNMP(fixture_->block);
  });
  ASSERT_NE(router, nullptr);

  NetworkEntry* remote = Known("10.71.0.0");
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(remote->NetMask), 0xFFFF0000u);
  EXPECT_EQ(remote->ManagementState.load(), QAVS_NET_NOT_MANAGED);
  NetworkEntry* loopback = Known("192.0.2.0");
  ASSERT_NE(loopback, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(loopback->NetMask), 0xFFFFFF00u);
  EXPECT_EQ(loopback->ManagementState.load(), QAVS_NET_EXCLUDED_BY_INTERFACE);
  EXPECT_EQ(Known("0.0.0.0"), nullptr);
  for (const char* hop : {"10.70.0.9", "10.70.0.254"}) {
    RouterEntry* next = Router(hop);
    ASSERT_NE(next, nullptr) << hop;
    EXPECT_EQ(next->RouterStatus, QAVS_ROUTER_ONLINE) << hop;
  }
  EXPECT_EQ(router->RouterStatus, QAVS_ROUTER_ONLINE);
  bool excludedRow = false;
  for (const std::string& row : engine_.RowTexts(ProviderTable::kNetSummary))
    excludedRow = excludedRow ||
                  (row.rfind("192.0.2;", 0) == 0 && row.find("Excluded-S") != std::string::npos);
  EXPECT_TRUE(excludedRow);
  EXPECT_FALSE(engine_.RowTexts(ProviderTable::kRouter).empty());

  // Every request of the walk is SNMPv1 with the router's community; the route column's
  // GETNEXT steps come in windows of two, a pause of a second after each window.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  tshark->Signal(SIGINT);
  std::string captured;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!tshark->OutputEnded() && std::chrono::steady_clock::now() < end)
    captured += tshark->ReadLine(1) + "\n";
  tshark->Finish(5, SIGKILL);
  std::istringstream lines(captured);
  std::vector<double> routeSteps;
  int walkRequests = 0;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    // The walk goes on to the next hops found, addresses of the same snmpd; the router
    // of the test is 10.70.0.1.
    if (fields.size() < 6 || fields[5] != "10.70.0.1") continue;
    const std::string& name = fields[4];
    bool walk =
        name.rfind("1.3.6.1.2.1.4.21.1.", 0) == 0 || name.rfind("1.3.6.1.2.1.2.2.1.", 0) == 0;
    if (!walk) continue;
    ++walkRequests;
    EXPECT_EQ(fields[1], "0") << line;
    EXPECT_EQ(fields[2], "r0uter") << line;
    if (fields[3] == "1" && name.rfind("1.3.6.1.2.1.4.21.1.1", 0) == 0)
      routeSteps.push_back(std::stod(fields[0]));
  }
  EXPECT_GT(walkRequests, 10) << captured;
  // Four routes (the connected one of r0 too) and the step that finds the column's end:
  // a pause of a second after every second route.
  ASSERT_EQ(routeSteps.size(), 5u) << captured;
  for (size_t step = 1; step < routeSteps.size(); ++step) {
    double gap = routeSteps[step] - routeSteps[step - 1];
    if (step % 2 == 0)
      EXPECT_GE(gap, 0.9) << "after route " << step;
    else
      EXPECT_LT(gap, 0.9) << "after route " << step;
  }
}

// A router that does not answer SNMP (10.70.0.9 has no agent; the snmpd of the namespace
// listens on 10.70.0.1 only) ends its walk at the first request; the next router is
// walked as before.
TEST_F(RouterNamespaceTest, ASilentRouterEndsItsWalkAtTheFirstRequest) {
  ASSERT_TRUE(router_.Run("ip route add 10.71.0.0/16 via 10.70.0.254"));
  std::string config = directory_ + "/snmpd-one.conf";
  std::ofstream(config) << "rocommunity public\n";
  auto agent = std::make_unique<qtest::ChildProcess>(
      router_.Exec({"snmpd", "-f", "-Lo", "-C", "-c", config, "udp:10.70.0.1:161"}),
      std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + directory_}, directory_);
  ASSERT_NE(agent->WaitFor("NET-SNMP version", 10), "")
      << "snmpd is needed (Debian package snmpd): " << agent->seen();
  children_.push_back(std::move(agent));
  fixture_->AddNetwork("10.70.0.0", "255.255.255.0");
  auto started = std::chrono::steady_clock::now();
  Inside(host_, [&] {
    RouterEntry* silent = fixture_->AddRouter("10.70.0.9", QAVS_ROUTER_VERIFY);
    RouterEntry* answering = fixture_->AddRouter("10.70.0.1", QAVS_ROUTER_VERIFY);
    silent->Unconfirmed = 0;
    answering->Unconfirmed = 0;
    engine_.Clear();
    started = std::chrono::steady_clock::now();
    QAVS_DiscoverRouterViaSNMP(fixture_->block);
  });
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(60));
  EXPECT_EQ(Router("10.70.0.9")->RouterStatus, QAVS_ROUTER_VERIFY);
  EXPECT_NE(Known("10.71.0.0"), nullptr);
  EXPECT_EQ(Router("10.70.0.1")->RouterStatus, QAVS_ROUTER_ONLINE);
}

TEST_F(RouterNamespaceTest, TheLivenessScanByPingBySnmpAndByNeither) {
  // 10.70.0.1 answers ping; 10.72.0.1 answers only SNMP (its namespace ignores echo
  // requests); 10.70.0.77 is no one.
  qtest::NetworkNamespace quiet("rwq");
  ASSERT_TRUE(quiet.ok()) << quiet.error();
  ASSERT_TRUE(qtest::ConnectNamespaces(host_, "eth1", quiet, "q0"));
  ASSERT_TRUE(host_.Run("ip addr add 10.72.0.2/24 dev eth1"));
  ASSERT_TRUE(quiet.Run("ip addr add 10.72.0.1/24 dev q0"));
  ASSERT_TRUE(quiet.Run("sysctl -qw net.ipv4.icmp_echo_ignore_all=1"));
  StartSnmpd(quiet, "rocommunity public\nsysServices 72\n");
  fixture_->AddNetwork("10.70.0.0", "255.255.255.0");
  fixture_->AddNetwork("10.72.0.0", "255.255.255.0");
  RouterEntry* pinging = nullptr;
  RouterEntry* snmpOnly = nullptr;
  RouterEntry* silent = nullptr;
  int exchanges = 0;
  Inside(host_, [&] {
    pinging = fixture_->AddRouter("10.70.0.1", QAVS_ROUTER_OFFLINE);
    snmpOnly = fixture_->AddRouter("10.72.0.1", QAVS_ROUTER_OFFLINE);
    silent = fixture_->AddRouter("10.70.0.77", QAVS_ROUTER_ONLINE);
    engine_.Clear();
    exchanges = engine_.Exchanges();
    // The scan's GETs go from the caller's socket, as the router task's do.
    qavsnmp::SnmpSession session;
    session.socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    qavsnmp::ScanRouterLiveness(fixture_->block, session);
    close(session.socket);
  });
  EXPECT_EQ(pinging->RouterStatus, QAVS_ROUTER_ONLINE);
  EXPECT_EQ(snmpOnly->RouterStatus, QAVS_ROUTER_ONLINE);
  EXPECT_EQ(silent->RouterStatus, QAVS_ROUTER_OFFLINE);
  // Only the SNMP-only and the silent router were asked for sysServices.0.
  EXPECT_EQ(engine_.Exchanges() - exchanges, 2);
  EXPECT_EQ(engine_.RowTexts(ProviderTable::kRouter).size(), 3u);
  for (auto& child : children_) child->Finish(2, SIGTERM);
  children_.clear();
}

// A host of 172.16.3.0/24 (at 172.16.3.0 itself) answers ping: validating 172.16.0.0/24
// adds that subnet. Like each case here, it needs a process of its own (as ctest runs
// them): the node check's raw socket stays in the namespace it was opened in.
TEST(SubnetValidationPeer, AnAnsweringSubnetIsAdded) {
  qtest::NetworkNamespace host("svh");
  qtest::NetworkNamespace peer("svp");
  ASSERT_TRUE(host.ok()) << host.error();
  ASSERT_TRUE(peer.ok()) << peer.error();
  ASSERT_TRUE(qtest::ConnectNamespaces(host, "eth0", peer, "p0"));
  ASSERT_TRUE(host.Run("ip addr add 172.16.0.1/16 dev eth0"));
  ASSERT_TRUE(peer.Run("ip addr add 172.16.3.0/16 dev p0"));
  QAV0_PutEnv(("QAV_WORK_PATH=" + qtest::FreshDirectory("subnet-peer") + "/").c_str());
  DiscoveryFixture fixture;
  ASSERT_NE(fixture.block, nullptr);
  NetworkEntry* entry = fixture.AddNetwork("172.16.0.0", "255.255.255.0");
  std::thread validation;
  {
    qtest::EnterNetworkNamespace inside(host);
    ASSERT_TRUE(inside.entered());
    validation = std::thread([&] { QAVS_CheckValidSubnets(entry); });
  }
  // Each silent candidate waits half a second; the stop ends the search once it is found.
  bool found = WaitFor([] { return Known("172.16.3.0") != nullptr; }, std::chrono::seconds(30));
  fixture.block->NetworkShutdown = 1;
  validation.join();
  ASSERT_TRUE(found);
  EXPECT_EQ(static_cast<uint32_t>(Known("172.16.3.0")->NetMask), 0xFFFFFF00u);
  EXPECT_EQ(Known("172.16.1.0"), nullptr);
  EXPECT_EQ(Known("172.16.2.0"), nullptr);
}

}  // namespace
