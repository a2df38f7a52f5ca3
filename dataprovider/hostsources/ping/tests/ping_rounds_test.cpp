// Rounds of the ping source at their real pace, inside network namespaces the test makes:
// a node that answered turns 0 in the next round once its peer stops answering; that
// round starts 30 s after the quick first one, and a collection during it shows 0.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_ping/ping_query_class.h"
#include "ping_network.h"
#include "qtest/case_directory.h"

namespace gnxhost {
namespace {

using namespace gnxhost::testing;
using SteadyClock = std::chrono::steady_clock;

ManagedNodeListNodeEntry Node(const PingQueryClass& query) {
  return query.nodeList(0).snapshot().at(0);
}

TEST(PingRounds, NextRoundAfterThePauseFindsTheSilentPeer) {
  PingNetwork network;
  ASSERT_TRUE(network.ok()) << network.error();
  std::string dir = qtest::NamedDirectory("lists", true);
  std::ofstream(dir + "/nodes.cfg") << "peer.lst\n";
  std::ofstream(dir + "/peer.lst") << "10.77.0.2\n";
  setenv("XDP_NETMAN_HOTLIST_CONFIG_FILE", (dir + "/nodes.cfg").c_str(), 1);
  qtest::EnterNetworkNamespace inside(network.pinger());
  ASSERT_TRUE(inside.entered());
  PingQueryClass query("XDP", "Ping_Nodes");
  ASSERT_EQ(query.getPerfObjectStatus(), PERF_OBJECT_ACTIVE);
  auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  while (query.nodeList(0).snapshot().empty() || Node(query).rounds < 1) {
    ASSERT_LT(SteadyClock::now(), deadline) << "no first round";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto first_done = SteadyClock::now();
  ManagedNodeListNodeEntry first = Node(query);
  EXPECT_EQ(first.online, 1);
  EXPECT_GE(first.response_time, 1);
  ASSERT_TRUE(network.SetPeerSilent(true));

  // The round took well under 10 s: the pause is 30 s.
  bool seen_pinging = false;
  deadline = first_done + std::chrono::seconds(45);
  while (Node(query).rounds < 2) {
    ASSERT_LT(SteadyClock::now(), deadline) << "no second round";
    ManagedNodeListNodeEntry now = Node(query);
    if (now.timestamp != first.timestamp) {
      // Being pinged: no longer online, though it answered last round.
      EXPECT_EQ(now.online, 0);
      seen_pinging = true;
      EXPECT_GE(SteadyClock::now() - first_done, std::chrono::seconds(29));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const double between = std::chrono::duration<double>(SteadyClock::now() - first_done).count();
  EXPECT_TRUE(seen_pinging);
  // 30 s of pause, then three attempts of 2 s.
  EXPECT_GE(between, 35.5);
  EXPECT_LE(between, 40.0);
  ManagedNodeListNodeEntry second = Node(query);
  EXPECT_EQ(second.online, 0);
  EXPECT_EQ(second.response_time, first.response_time);  // of the last answered round
  EXPECT_NE(second.timestamp, first.timestamp);
}

}  // namespace
}  // namespace gnxhost
