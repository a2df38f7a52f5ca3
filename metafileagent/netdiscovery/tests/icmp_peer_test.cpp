// Node checks in network namespaces: the ICMP daemon double of tests/peers/icmp, the raw
// and the ping-socket path against the peer's kernel (the same answering hosts as fping
// finds), the request as tshark reads it, scapy's unreachable and wrong answers, checks
// at once and a stop during their waits.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "discovery_fixture.h"
#include "icmp_check.h"
#include "packet_watch.h"
#include "qtest/child_process.h"
#include "qtest/network_namespace.h"
#include "xdpudp/storage.h"

namespace {

using namespace qavsnmp::testing;

std::string Peer(const char* script) {
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  return std::string(source != nullptr ? source : ".") + "/tests/peers/icmp/" + script;
}

// Runs a check on a thread that starts inside the namespace.
template <typename Check>
int Inside(const qtest::NetworkNamespace& ns, Check check) {
  qtest::EnterNetworkNamespace inside(ns);
  EXPECT_TRUE(inside.entered());
  int result = 0;
  std::thread([&] { result = check(); }).join();
  return result;
}

// A check on a thread of its own, so that the test goes on while it waits. The provider's
// shutdown is set before the thread is joined, so that a check that never ends its wait
// fails the test instead of hanging it.
class CheckInBackground {
 public:
  template <typename Check>
  CheckInBackground(const qtest::NetworkNamespace& ns, NetworkConfigurationBlock* block,
                    Check check)
      : block_(block), result_(done_.get_future()) {
    thread_ = std::thread([this, &ns, check] { done_.set_value(Inside(ns, check)); });
  }
  ~CheckInBackground() {
    block_->NetworkShutdown = 1;
    thread_.join();
  }
  CheckInBackground(const CheckInBackground&) = delete;
  CheckInBackground& operator=(const CheckInBackground&) = delete;

  bool EndsWithin(std::chrono::milliseconds limit) {
    return result_.wait_for(limit) == std::future_status::ready;
  }
  bool ended() { return EndsWithin(std::chrono::milliseconds(0)); }
  int result() { return result_.get(); }

 private:
  NetworkConfigurationBlock* block_;
  std::promise<int> done_;
  std::future<int> result_;
  std::thread thread_;
};

class IcmpDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ns_.ok()) << ns_.error();
    ASSERT_TRUE(ns_.Run("ip addr add 10.67.0.2/32 dev lo"));
    QAV0_PutEnv("QAV_DCH_HOSTNAME=10.67.0.2");
    QAV0_PutEnv("QAVP_SNMP_NETDAEMON_PORT=7981");
    fixture_ = std::make_unique<DiscoveryFixture>();
    entry_ = fixture_->AddNetwork("10.67.1.0", nullptr);
  }
  std::unique_ptr<qtest::ChildProcess> Daemon(const char* mode) {
    auto daemon = std::make_unique<qtest::ChildProcess>(
        ns_.Exec({"/usr/bin/python3", Peer("icmp_daemon.py"), "--address", "10.67.0.2", "--port",
                  "7981", "--mode", mode}));
    EXPECT_EQ(daemon->ReadLine(), "READY");
    return daemon;
  }
  static uint32_t Host(int host) { return Ip(("10.67.1." + std::to_string(host)).c_str()); }
  int Check(int host) {
    return Inside(ns_,
                  [&] { return QAVS_CheckActiveNode(Host(host), 0, 0, entry_, nullptr, 300, 0); });
  }
  std::unique_ptr<CheckInBackground> CheckAside(int host, int waitMs) {
    NetworkEntry* entry = entry_;
    return std::make_unique<CheckInBackground>(ns_, fixture_->block, [entry, host, waitMs] {
      return QAVS_CheckActiveNode(Host(host), 0, 0, entry, nullptr, waitMs, 0);
    });
  }
  void Probe() {
    Inside(ns_, [] {
      QAVS_CheckICMPdaemonStatus();
      return 0;
    });
  }

  qtest::NetworkNamespace ns_{"icd"};
  std::unique_ptr<DiscoveryFixture> fixture_;
  NetworkEntry* entry_ = nullptr;
};

TEST_F(IcmpDaemonTest, AnswersAreRecorded) {
  auto daemon = Daemon("answer");
  Inside(ns_, [] {
    QAVS_CheckICMPdaemonStatus();
    return 0;
  });
  EXPECT_EQ(daemon->ReadLine(), "REQUEST 0 0.0.0.0") << "the probe";
  ASSERT_TRUE(qavsnmp::IcmpDaemonActive());
  EXPECT_EQ(Check(5), 1);
  EXPECT_EQ(daemon->ReadLine(), "REQUEST 1 10.67.1.5 300");
  EXPECT_EQ(entry_->NodeStat[5], 'A');
  EXPECT_EQ(entry_->NodeCurTime[5], 7);
  EXPECT_EQ(Check(6), 1);
  EXPECT_EQ(daemon->ReadLine(), "REQUEST 2 10.67.1.6 300");
}

TEST_F(IcmpDaemonTest, StaleSequencesAreSkipped) {
  auto daemon = Daemon("stale");
  Inside(ns_, [] {
    QAVS_CheckICMPdaemonStatus();
    return 0;
  });
  ASSERT_TRUE(qavsnmp::IcmpDaemonActive());
  EXPECT_EQ(Check(5), 1);
  EXPECT_EQ(entry_->NodeCurTime[5], 9) << "the earlier request's reply is passed over";
}

TEST_F(IcmpDaemonTest, NegativeTimesAreIgnored) {
  auto daemon = Daemon("negative");
  Inside(ns_, [] {
    QAVS_CheckICMPdaemonStatus();
    return 0;
  });
  ASSERT_TRUE(qavsnmp::IcmpDaemonActive());
  EXPECT_EQ(Check(5), 0);
  EXPECT_EQ(entry_->NodeStat[5], '0');
}

TEST_F(IcmpDaemonTest, AReplyFromAnotherPortNeverMarksItActive) {
  auto daemon = Daemon("elsewhere");
  Inside(ns_, [] {
    QAVS_CheckICMPdaemonStatus();
    return 0;
  });
  EXPECT_EQ(daemon->ReadLine(), "REQUEST 0 0.0.0.0");
  EXPECT_FALSE(qavsnmp::IcmpDaemonActive());
}

// The daemon has one request of the process outstanding at a time: checks at once take
// turns, and each gets the reply to its own request.
TEST_F(IcmpDaemonTest, ChecksAtOnceTakeTurns) {
  auto daemon = Daemon("slow");
  Probe();
  ASSERT_TRUE(qavsnmp::IcmpDaemonActive());
  {
    auto first = CheckAside(5, 2000);
    auto second = CheckAside(6, 2000);
    EXPECT_TRUE(first->EndsWithin(std::chrono::seconds(20)));
    EXPECT_TRUE(second->EndsWithin(std::chrono::seconds(20)));
    EXPECT_EQ(first->result(), 1);
    EXPECT_EQ(second->result(), 1);
  }
  EXPECT_EQ(entry_->NodeStat[5], 'A');
  EXPECT_EQ(entry_->NodeStat[6], 'A');
  EXPECT_NE(daemon->WaitFor("REQUEST 2 ", 5), "") << daemon->seen();
  EXPECT_EQ(daemon->seen().find("OVERLAP"), std::string::npos)
      << "two requests outstanding: " << daemon->seen();
}

// A stop ends a check's wait for the daemon's reply, and a check waiting for its turn,
// within a second; the waiting one never sends.
TEST_F(IcmpDaemonTest, AStopEndsTheWaitsForTheDaemon) {
  auto daemon = Daemon("mute");
  Probe();
  ASSERT_TRUE(qavsnmp::IcmpDaemonActive());
  EXPECT_EQ(daemon->ReadLine(), "REQUEST 0 0.0.0.0");
  auto first = CheckAside(5, 10000);
  ASSERT_EQ(daemon->ReadLine(), "REQUEST 1 10.67.1.5 10000") << "the first waits for its reply";
  auto second = CheckAside(6, 10000);
  fixture_->block->NetworkShutdown = 1;
  EXPECT_TRUE(first->EndsWithin(std::chrono::seconds(1)));
  EXPECT_TRUE(second->EndsWithin(std::chrono::seconds(1)));
  EXPECT_EQ(first->result(), 0);
  EXPECT_EQ(second->result(), 0);
  daemon->Signal(SIGTERM);
  std::string rest;
  EXPECT_TRUE(daemon->Exchange("", &rest, 10));
  EXPECT_EQ(rest.find("REQUEST 2 "), std::string::npos) << rest;
}

TEST_F(IcmpDaemonTest, NoProbeWhenTheDaemonIsNotToBeUsed) {
  QAV0_PutEnv("QAVP_SNMP_USE_ICMPD=no");
  auto daemon = Daemon("answer");
  Inside(ns_, [] {
    QAVS_CheckICMPdaemonStatus();
    return 0;
  });
  EXPECT_FALSE(qavsnmp::IcmpDaemonActive());
  daemon->Finish(1, SIGTERM);
  EXPECT_EQ(daemon->seen(), "READY\n") << "nothing was sent";
}

// A /28 between two namespaces: the pinger at .2, the peer's kernel answering at .1, .3
// and .5.
class IcmpSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.ok()) << host_.error();
    ASSERT_TRUE(peer_.ok()) << peer_.error();
    ASSERT_TRUE(qtest::ConnectNamespaces(host_, "eth0", peer_, "p0"));
    ASSERT_TRUE(host_.Run("ip addr add 10.66.0.2/28 dev eth0"));
    ASSERT_TRUE(host_.Run("sysctl -qw net.ipv4.ping_group_range='0 2147483647'"));
    for (const char* address : {"10.66.0.1/28", "10.66.0.3/28", "10.66.0.5/28"})
      ASSERT_TRUE(peer_.Run(std::string("ip addr add ") + address + " dev p0"));
    QAV0_PutEnv("QAVP_SNMP_USE_ICMPD=N");
    fixture_ = std::make_unique<DiscoveryFixture>();
    entry_ = fixture_->AddNetwork("10.66.0.0", "255.255.255.240");
  }
  std::set<int> Answering() {
    std::set<int> hosts;
    for (int n = 1; n < entry_->ManagedRange; ++n)
      if (entry_->NodeStat[n] == 'A') hosts.insert(n);
    return hosts;
  }
  // 10.77.0.0/24 routed through the peer, which does not forward: requests go out, and
  // nothing, not even an unreachable, comes back.
  NetworkEntry* SilentNetwork() {
    EXPECT_TRUE(peer_.Run("sysctl -qw net.ipv4.ip_forward=0"));
    EXPECT_TRUE(host_.Run("ip route add 10.77.0.0/24 via 10.66.0.1"));
    return fixture_->AddNetwork("10.77.0.0", "255.255.255.0");
  }
  std::set<int> FpingAnswering() {
    std::string output;
    host_.Run("fping -a -q -r 0 -t 300 -g 10.66.0.0/28; true", &output);
    std::set<int> hosts;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
      if (line.rfind("10.66.0.", 0) == 0) hosts.insert(std::stoi(line.substr(8)));
    return hosts;
  }

  qtest::NetworkNamespace host_{"ick"};
  qtest::NetworkNamespace peer_{"icp"};
  std::unique_ptr<DiscoveryFixture> fixture_;
  NetworkEntry* entry_ = nullptr;
};

TEST_F(IcmpSweepTest, RawSweepFindsTheHostsFpingFinds) {
  std::string probe;
  ASSERT_TRUE(host_.Run("command -v fping", &probe)) << "fping is needed (Debian package fping)";
  int counted =
      Inside(host_, [&] { return QAVS_CheckActiveNode(0, 0, 1, entry_, nullptr, 500, 1); });
  EXPECT_EQ(fixture_->block->ICMPstate.load(), 1) << "a raw ICMP socket opens";
  EXPECT_EQ(Answering(), (std::set<int>{1, 2, 3, 5}));
  EXPECT_EQ(counted, 4);
  EXPECT_EQ(Answering(), FpingAnswering());
  EXPECT_GT(entry_->NodeMinTime[1], -1);
}

TEST_F(IcmpSweepTest, PingSocketSweepFindsTheSameHosts) {
  fixture_->block->ICMPstate = 2;
  int counted =
      Inside(host_, [&] { return QAVS_CheckActiveNode(0, 0, 1, entry_, nullptr, 300, 0); });
  EXPECT_EQ(counted, 4);
  EXPECT_EQ(Answering(), (std::set<int>{1, 2, 3, 5}));
  EXPECT_EQ(Answering(), FpingAnswering());
  EXPECT_EQ(
      Inside(host_,
             [&] { return QAVS_CheckActiveNode(Ip("10.66.0.3"), 0, 0, entry_, nullptr, 300, 0); }),
      1);
}

// One host of a /24 over the raw socket: one request and one wait, so an answering host
// counts once and a silent one costs one reply wait, not one per batch of the network.
TEST_F(IcmpSweepTest, OneHostOfABigNetworkIsOneRequestAndOneWait) {
  ASSERT_TRUE(host_.Run("ip addr add 10.66.2.2/24 dev eth0"));
  ASSERT_TRUE(peer_.Run("ip addr add 10.66.2.1/24 dev p0"));
  NetworkEntry* big = fixture_->AddNetwork("10.66.2.0", "255.255.255.0");
  ASSERT_NE(big, nullptr);
  ASSERT_GE(big->ManagedRange, 16) << "a network of several batches";
  EXPECT_EQ(
      Inside(host_,
             [&] { return QAVS_CheckActiveNode(Ip("10.66.2.1"), 0, 0, big, nullptr, 500, 1); }),
      1);
  EXPECT_EQ(big->NodeStat[1], 'A');
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(
      Inside(host_,
             [&] { return QAVS_CheckActiveNode(Ip("10.66.2.9"), 0, 0, big, nullptr, 300, 1); }),
      0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1500))
      << "a silent host costs one wait of 300 ms";
}

// Two checks at once, one of a silent range: the other's answer is not held behind the
// silent one's wait, and that answer does not end the silent one's wait either.
TEST_F(IcmpSweepTest, AnAnswerIsNotHeldBehindASilentCheck) {
  NetworkEntry* silent = SilentNetwork();
  ASSERT_NE(silent, nullptr);
  PacketWatch watch(host_, "eth0");
  ASSERT_TRUE(watch.ok()) << "a packet socket on eth0";
  CheckInBackground waiting(host_, fixture_->block, [silent] {
    return QAVS_CheckActiveNode(Ip("10.77.0.9"), 0, 0, silent, nullptr, 20000, 1);
  });
  ASSERT_TRUE(watch.SeesEcho(Ip("10.77.0.9"), std::chrono::seconds(10)));
  EXPECT_EQ(
      Inside(host_,
             [&] { return QAVS_CheckActiveNode(Ip("10.66.0.3"), 0, 0, entry_, nullptr, 2000, 1); }),
      1);
  EXPECT_EQ(entry_->NodeStat[3], 'A');
  EXPECT_FALSE(waiting.ended()) << "answered while the silent check waits";
  fixture_->block->NetworkShutdown = 1;
  EXPECT_TRUE(waiting.EndsWithin(std::chrono::seconds(1)));
  EXPECT_EQ(waiting.result(), 0);
}

// A stop (the provider's shutdown) during a check's wait ends the check within a second,
// on each path: a host and a whole network over the raw socket, a host over the ping
// socket.
TEST_F(IcmpSweepTest, AStopEndsAWaitWithinASecond) {
  NetworkEntry* silent = SilentNetwork();
  ASSERT_NE(silent, nullptr);
  struct Case {
    const char* path;
    int16_t state;
    int wholeNetwork;
    const char* lastSent;
  };
  for (const Case& check :
       {Case{"raw, one host", 1, 0, "10.77.0.9"}, Case{"raw, whole network", 1, 1, "10.77.0.15"},
        Case{"ping socket", 2, 0, "10.77.0.9"}}) {
    SCOPED_TRACE(check.path);
    fixture_->block->NetworkShutdown = 0;
    fixture_->block->ICMPstate = check.state;
    PacketWatch watch(host_, "eth0");
    ASSERT_TRUE(watch.ok()) << "a packet socket on eth0";
    CheckInBackground waiting(host_, fixture_->block, [silent, check] {
      return QAVS_CheckActiveNode(Ip("10.77.0.9"), 0, check.wholeNetwork, silent, nullptr, 10000,
                                  1);
    });
    ASSERT_TRUE(watch.SeesEcho(Ip(check.lastSent), std::chrono::seconds(10)));
    fixture_->block->NetworkShutdown = 1;
    EXPECT_TRUE(waiting.EndsWithin(std::chrono::seconds(1))) << "ended by the stop";
    EXPECT_EQ(waiting.result(), 0);
  }
}

TEST_F(IcmpSweepTest, TsharkReadsTheFortyFourByteEcho) {
  std::string probe;
  ASSERT_TRUE(peer_.Run("command -v tshark", &probe)) << "tshark is needed (Debian package tshark)";
  qtest::ChildProcess tshark(
      peer_.Exec({"sh", "-c",
                  "tshark -l -i p0 -c 1 -f 'icmp[0] == 8' "
                  "-T fields -e ip.len -e icmp.checksum.status -e data.data 2>&1"}));
  ASSERT_NE(tshark.WaitFor("Capturing on"), "") << tshark.seen();
  // The capture runs a moment after tshark says so: a few checks, one of them is seen.
  std::string decoded;
  for (int i = 0; i < 10 && decoded.find('\t') == std::string::npos; ++i) {
    Inside(host_,
           [&] { return QAVS_CheckActiveNode(Ip("10.66.0.1"), 0, 0, entry_, nullptr, 300, 0); });
    decoded = tshark.ReadLine(1);
  }
  std::istringstream fields(decoded);
  std::string length, status, data;
  fields >> length >> status >> data;
  EXPECT_EQ(length, "64") << decoded;
  EXPECT_EQ(status, "1") << "a good checksum: " << decoded;
  ASSERT_EQ(data.size(), 72u) << decoded;  // 36 bytes after the 8-byte header
  EXPECT_EQ(data.substr(16, 16), "5175656e64616c20") << "\"Quendal \"";
  EXPECT_EQ(data.substr(32), std::string(40, '0'));
}

TEST_F(IcmpSweepTest, UnreachableAndWrongAnswersOfAScapyPeer) {
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import scapy' 2>/dev/null"), 0)
      << "scapy is needed (Debian package python3-scapy)";
  ASSERT_TRUE(peer_.Run("sysctl -qw net.ipv4.icmp_echo_ignore_all=1"));
  {
    qtest::ChildProcess peer(
        peer_.Exec({"/usr/bin/python3", Peer("echo_peer.py"), "--mode", "unreachable", "--iface",
                    "p0", "--pinger", "10.66.0.2", "--pinger6", "fd00::2"}));
    ASSERT_EQ(peer.WaitFor("ready", 60), "ready") << peer.seen();
    EXPECT_EQ(Inside(host_,
                     [&] {
                       return QAVS_CheckActiveNode(Ip("10.66.0.3"), 0, 0, entry_, nullptr, 1000, 0);
                     }),
              0);
    EXPECT_EQ(entry_->NodeStat[3], 'U');
  }
  {
    qtest::ChildProcess peer(
        peer_.Exec({"/usr/bin/python3", Peer("echo_peer.py"), "--mode", "wrong", "--iface", "p0",
                    "--pinger", "10.66.0.2", "--pinger6", "fd00::2"}));
    ASSERT_EQ(peer.WaitFor("ready", 60), "ready") << peer.seen();
    EXPECT_EQ(Inside(host_,
                     [&] {
                       return QAVS_CheckActiveNode(Ip("10.66.0.5"), 0, 0, entry_, nullptr, 1000, 1);
                     }),
              0)
        << "another identifier is not this host's answer";
    EXPECT_EQ(entry_->NodeStat[5], '0');
  }
  {
    // A reply 2.5 s late misses its own check and reaches the next one, which neither
    // takes it for its host nor ends its wait on it: its own late reply comes within its
    // wait.
    qtest::ChildProcess peer(
        peer_.Exec({"/usr/bin/python3", Peer("echo_peer.py"), "--mode", "late", "--iface", "p0",
                    "--pinger", "10.66.0.2", "--pinger6", "fd00::2"}));
    ASSERT_EQ(peer.WaitFor("ready", 60), "ready") << peer.seen();
    EXPECT_EQ(Inside(host_,
                     [&] {
                       return QAVS_CheckActiveNode(Ip("10.66.0.1"), 0, 0, entry_, nullptr, 1000, 1);
                     }),
              0);
    EXPECT_EQ(Inside(host_,
                     [&] {
                       return QAVS_CheckActiveNode(Ip("10.66.0.3"), 0, 0, entry_, nullptr, 5000, 1);
                     }),
              1);
    EXPECT_EQ(entry_->NodeStat[1], '0') << "the late reply is not this check's";
    EXPECT_EQ(entry_->NodeStat[3], 'A');
  }
}

}  // namespace
