// The network monitor server's stop while its worker checks a host that never answers, in
// network namespaces: the worker's SNMP request goes through the engine's exchange (its
// wait is the shortest the setting allows, so that its ICMP checks come soon after), its
// ICMP echo over the raw socket. Each stop ends the server within a second, and the host
// the stop cut short is neither counted as a miss nor reported.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "discovery_fixture.h"
#include "network_monitor.h"
#include "packet_watch.h"
#include "qtest/network_namespace.h"
#include "qtest/test_directory.h"
#include "snmp_engine.h"
#include "xdpudp/storage.h"

namespace {

using namespace qavsnmp::testing;

constexpr const char* kSilentHost = "10.78.0.1";

class MonitorStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.ok()) << host_.error();
    ASSERT_TRUE(peer_.ok()) << peer_.error();
    ASSERT_TRUE(qtest::ConnectNamespaces(host_, "eth0", peer_, "p0"));
    ASSERT_TRUE(host_.Run("ip addr add 10.66.0.2/28 dev eth0"));
    ASSERT_TRUE(peer_.Run("ip addr add 10.66.0.1/28 dev p0"));
    // 10.78.0.0/30 is routed through the peer, which does not forward: requests go out
    // and nothing comes back, not even an unreachable.
    ASSERT_TRUE(peer_.Run("sysctl -qw net.ipv4.ip_forward=0"));
    ASSERT_TRUE(host_.Run("ip route add 10.78.0.0/30 via 10.66.0.1"));
    QAV0_PutEnv("QAVP_SNMP_USE_ICMPD=N");
    fixture_ = std::make_unique<DiscoveryFixture>();
    ASSERT_NE(fixture_->block, nullptr);
    fixture_->block->pDPAB = &engine_;
    std::string directory = qtest::FreshDirectory("monitor-stop");
    ASSERT_FALSE(directory.empty());
    std::string file = directory + "/networks.csv";
    QAV0_FreeStorage(&fixture_->block->NetworkConfigFile);
    fixture_->block->NetworkConfigFile =
        static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(file.size() + 1)));
    memcpy(fixture_->block->NetworkConfigFile, file.data(), file.size());
    engine_.SetNetMonServer(&server_);
    silent_ = fixture_->AddNetwork("10.78.0.0", "255.255.255.252");
    ASSERT_NE(silent_, nullptr);
  }
  void TearDown() override {
    if (running_.valid()) {
      Stop();
      running_.wait();
    }
    fixture_->block->pDPAB = &fixture_->engine;
  }

  // The server on a thread that starts inside the host namespace (its workers with it),
  // monitoring the silent network.
  void Start() {
    qtest::EnterNetworkNamespace inside(host_);
    ASSERT_TRUE(inside.entered());
    running_ = std::async(std::launch::async,
                          [block = fixture_->block] { QAVS_NetworkMonitorServerTask(block); });
    auto* request = new NetworkManageEntry;
    request->NetworkAddr = Ip("10.78.0.0");
    request->Action = QAVS_MANAGE_START;
    request->Value = 300;
    QAVP_EnqueueNetManageToServer(&server_, request);
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(server_.RequestLock);
      server_.StopWord = 1;
    }
    server_.Condition.notify_all();
  }
  // Stops the server and tells whether it returned within a second.
  bool StopEndsWithinASecond() {
    Stop();
    return running_.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  }
  // Nothing was said of the host whose check the stop cut short.
  void ExpectTheHostUntouched() {
    EXPECT_EQ(silent_->NodeStat[1], '0');
    EXPECT_TRUE(engine_.ConsoleMessages().empty());
    for (const auto& row : engine_.NodeRows())
      EXPECT_EQ(row.second.find(kSilentHost), std::string::npos) << row.second;
  }

  qtest::NetworkNamespace host_{"msh"};
  qtest::NetworkNamespace peer_{"msp"};
  std::unique_ptr<DiscoveryFixture> fixture_;
  SnmpEngine engine_;
  NetworkMonitorServer server_;
  NetworkEntry* silent_ = nullptr;
  std::future<void> running_;
};

TEST_F(MonitorStopTest, AStopEndsTheWorkersSnmpWait) {
  PacketWatch watch(host_, "eth0");
  ASSERT_TRUE(watch.ok()) << "a packet socket on eth0";
  Start();
  ASSERT_TRUE(watch.SeesUdp(Ip(kSilentHost), 161, std::chrono::seconds(30)))
      << "the worker's SNMP request";
  EXPECT_TRUE(StopEndsWithinASecond()) << "the stop waited for the worker's SNMP answer";
  running_.wait();
  ExpectTheHostUntouched();
}

TEST_F(MonitorStopTest, AStopEndsTheWorkersIcmpWait) {
  PacketWatch watch(host_, "eth0");
  ASSERT_TRUE(watch.ok()) << "a packet socket on eth0";
  Start();
  ASSERT_TRUE(watch.SeesEcho(Ip(kSilentHost), std::chrono::seconds(30)))
      << "the worker's ICMP echo after the SNMP request";
  EXPECT_TRUE(StopEndsWithinASecond()) << "the stop waited for the worker's ICMP replies";
  running_.wait();
  ExpectTheHostUntouched();
}

}  // namespace
