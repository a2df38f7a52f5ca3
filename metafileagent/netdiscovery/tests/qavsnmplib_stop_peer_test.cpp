// A stop of the standalone monitor by task id, through the library's C entry points only,
// in network namespaces: during the worker's wait for an SNMP answer from a host that never
// answers, and during the start's wait for the ICMP daemon's answer to its probe. Each
// ends the monitor's call within a second; the one during the start ends it before the
// first host is asked anything.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "packet_watch.h"
#include "qavsnmplib/network_monitor.h"
#include "qtest/network_namespace.h"

namespace {

using qavsnmp::testing::PacketWatch;

constexpr const char* kHost = "10.66.0.2";
constexpr uint16_t kDaemonPort = 7983;

uint32_t Ip(const char* text) {
  in_addr address{};
  inet_pton(AF_INET, text, &address);
  return address.s_addr;
}

class StandaloneStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.ok()) << host_.error();
    ASSERT_TRUE(peer_.ok()) << peer_.error();
    ASSERT_TRUE(qtest::ConnectNamespaces(host_, "eth0", peer_, "p0"));
    ASSERT_TRUE(host_.Run(std::string("ip addr add ") + kHost + "/28 dev eth0"));
    ASSERT_TRUE(host_.Run("ip route add default via 10.66.0.1"));
    ASSERT_TRUE(peer_.Run("ip addr add 10.66.0.1/28 dev p0"));
    // The silent networks are routed through the peer, which does not forward: requests
    // go out and nothing comes back. Each case monitors one of its own, as the library
    // keeps the networks it was given for the process.
    ASSERT_TRUE(peer_.Run("sysctl -qw net.ipv4.ip_forward=0"));
    ASSERT_TRUE(host_.Run("ip route add 10.78.0.0/30 via 10.66.0.1"));
    ASSERT_TRUE(host_.Run("ip route add 10.79.0.0/30 via 10.66.0.1"));
    setenv("QAV_DCH_HOSTNAME", kHost, 1);
    setenv("QAVP_SNMP_NETDAEMON_PORT", std::to_string(kDaemonPort).c_str(), 1);
  }
  void TearDown() override {
    if (!monitor_.valid()) return;
    QAVS_StopNetworkMonitor(TaskId());
    monitor_.wait();
  }

  void Start(const char* network) {
    parameters_.ActiveNetworkAddressString = network;
    parameters_.ActiveNetworkMaskString = "255.255.255.252";
    parameters_.StatusInterval = 1;
    qtest::EnterNetworkNamespace inside(host_);
    ASSERT_TRUE(inside.entered());
    monitor_ = std::async(std::launch::async, [this] { QAVS_StartNetworkMonitor(&parameters_); });
  }
  // The monitor's thread writes its id into the block while this one reads it.
  uint64_t TaskId() { return std::atomic_ref<uint64_t>(parameters_.NetworkMonitorTaskID).load(); }
  bool StopEndsWithinASecond() {
    uint64_t task = TaskId();
    EXPECT_NE(task, 0u) << "the start wrote its task id";
    QAVS_StopNetworkMonitor(task);
    return monitor_.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
  }

  qtest::NetworkNamespace host_{"sah"};
  qtest::NetworkNamespace peer_{"sap"};
  NetworkMonitorParameterBlock parameters_{};
  std::future<void> monitor_;
};

TEST_F(StandaloneStopTest, AStopEndsTheWorkersSnmpWait) {
  setenv("QAVP_SNMP_USE_ICMPD", "N", 1);
  PacketWatch watch(host_, "eth0");
  ASSERT_TRUE(watch.ok()) << "a packet socket on eth0";
  Start("10.78.0.0");
  ASSERT_TRUE(watch.SeesUdp(Ip("10.78.0.1"), 161, std::chrono::seconds(30)))
      << "the worker's SNMP request";
  EXPECT_TRUE(StopEndsWithinASecond()) << "the stop waited for the SNMP answer";
}

// The daemon's port holds a socket that reads the probe and never answers.
TEST_F(StandaloneStopTest, AStopDuringTheStartEndsItBeforeTheFirstHost) {
  setenv("QAVP_SNMP_USE_ICMPD", "Y", 1);
  int daemon = -1;
  {
    qtest::EnterNetworkNamespace inside(host_);
    ASSERT_TRUE(inside.entered());
    daemon = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kDaemonPort);
    address.sin_addr.s_addr = Ip(kHost);
    ASSERT_EQ(bind(daemon, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  }
  PacketWatch watch(host_, "eth0");
  ASSERT_TRUE(watch.ok()) << "a packet socket on eth0";
  Start("10.79.0.0");
  pollfd probe{daemon, POLLIN, 0};
  ASSERT_EQ(poll(&probe, 1, 30000), 1) << "the start's probe of the daemon";
  char text[64] = {};
  EXPECT_GT(recv(daemon, text, sizeof(text) - 1, 0), 0);
  EXPECT_STREQ(text, "0 0.0.0.0");
  EXPECT_TRUE(StopEndsWithinASecond()) << "the stop waited for the probe, or was lost";
  EXPECT_FALSE(watch.SeesUdp(Ip("10.79.0.1"), 161, std::chrono::seconds(0)))
      << "a host was asked after the stop";
  close(daemon);
}

}  // namespace
