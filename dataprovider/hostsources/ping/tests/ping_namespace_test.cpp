// ICMP echo and the ping source inside network namespaces the test makes: answered nodes
// over IPv4 and IPv6, silent, absent and unroutable ones, and the rows of a node list with
// a duplicate. The test thread enters the pinger's namespace, so the sockets and the
// workers' threads live there; nothing is sent outside the two namespaces.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_ping/icmp_echo.h"
#include "gnxhost_ping/ping_query_class.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/utf8_string.h"
#include "ping_network.h"
#include "qtest/case_directory.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

using namespace gnxhost::testing;
using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

TEST(PingNamespace, AnsweredNodesOverBothFamilies) {
  PingNetwork network;
  ASSERT_TRUE(network.ok()) << network.error();
  qtest::EnterNetworkNamespace inside(network.pinger());
  ASSERT_TRUE(inside.entered()) << "setns into " << network.pinger().name();
  // The source address of the ICMPv6 checksum, as configured.
  setenv("XDP_PING_SOURCE_ADDRESS", kPinger6, 1);
  Ping ping("XDP");
  // The answer ends the exchange: long before its wait, however loaded the machine.
  for (const char* node : {kPeer, kPeer6, kPinger, kPinger6, "127.0.0.1", "::1"}) {
    SCOPED_TRACE(node);
    auto start = SteadyClock::now();
    EXPECT_EQ(ping.QAVS_Ping(node, 0, 30000), 1);
    EXPECT_LT(SecondsSince(start), 10.0) << "the exchange waited on after the answer";
  }
  // The port only travels in the address.
  EXPECT_EQ(ping.QAVS_Ping(kPeer, 161, 2000), 1);
  in6_addr source = ping.ipv6Source();
  char text[INET6_ADDRSTRLEN] = "";
  inet_ntop(AF_INET6, &source, text, sizeof text);
  EXPECT_STREQ(text, kPinger6);
}

TEST(PingNamespace, UnansweredNodesEndWithTheWait) {
  PingNetwork network;
  ASSERT_TRUE(network.ok()) << network.error();
  ASSERT_TRUE(network.SetPeerSilent(true));
  // Nothing leads out of the pinger's namespace.
  std::string routes;
  ASSERT_TRUE(network.pinger().Run("ip route show default; ip -6 route show default", &routes));
  EXPECT_EQ(routes, "");
  qtest::EnterNetworkNamespace inside(network.pinger());
  ASSERT_TRUE(inside.entered());
  Ping ping("XDP");
  struct Case {
    const char* node;
    int wait_ms;
    double least, most;  // seconds the exchange takes
  } cases[] = {
      {kPeer, 2000, 1.9, 2.6},
      {kPeer6, 2000, 1.9, 2.6},  // silent
      {kPeer, 500, 0.45, 1.0},
      {kPeer, 2500, 1.9, 2.6},  // whole seconds only
      {kPeer, 0, 0.9, 1.5},
      {kPeer, -5, 0.9, 1.5},
      {kAbsent, 2000, 1.9, 2.6},
      {kAbsent6, 2000, 1.9, 2.6},        // nobody has the address
      {"198.51.100.1", 2000, 0.0, 0.5},  // no route out: the send fails at once
      {"2001:db8::1", 2000, 0.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " wait " + std::to_string(c.wait_ms));
    auto start = SteadyClock::now();
    EXPECT_EQ(ping.QAVS_Ping(c.node, 0, c.wait_ms), 0);
    double took = SecondsSince(start);
    EXPECT_GE(took, c.least);
    EXPECT_LE(took, c.most);
  }
}

// Takes CAP_NET_RAW from the calling thread alone (capabilities are per thread), so that
// its raw sockets are refused.
bool DropRawSocketRight() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective &= ~(1u << CAP_NET_RAW);
  data[0].permitted &= ~(1u << CAP_NET_RAW);
  return syscall(SYS_capset, &header, data) == 0;
}

TEST(PingNamespace, WithoutTheRawSocketRightPingSocketsAreUsed) {
  PingNetwork network;
  ASSERT_TRUE(network.ok()) << network.error();
  // Ping sockets are open to every group here; a new namespace allows none.
  ASSERT_TRUE(network.pinger().Run("sysctl -qw net.ipv4.ping_group_range='0 2147483647'"));
  qtest::TraceCapture trace;
  // A thread of its own: the test thread keeps its rights.
  std::thread worker([&] {
    qtest::EnterNetworkNamespace inside(network.pinger());
    ASSERT_TRUE(inside.entered());
    ASSERT_TRUE(DropRawSocketRight());
    Ping ping("XDP");
    EXPECT_EQ(ping.QAVS_Ping(kPeer, 0, 2000), 1);
    EXPECT_EQ(ping.QAVS_Ping(kPeer6, 0, 2000), 1);
    ASSERT_TRUE(network.SetPeerSilent(true));
    auto start = SteadyClock::now();
    EXPECT_EQ(ping.QAVS_Ping(kPeer, 0, 1000), 0);
    EXPECT_EQ(ping.QAVS_Ping(kPeer6, 0, 1000), 0);
    EXPECT_LT(SecondsSince(start), 2.6);
  });
  worker.join();
  EXPECT_TRUE(trace.Has(">>> Ping socket"));
  EXPECT_FALSE(trace.Has(">>> Raw socket"));
}

// ---- rows of the ping source ----

std::string ValueText(const ResultMetric& value) {
  std::unique_ptr<UTF8String> owned;
  UTF8String* text = value.toUTF8String(&owned);
  return text && text->getUTF8Value() ? text->getUTF8Value() : "";
}

// The rows of one collection, each as attribute name -> value.
std::vector<std::map<std::string, std::string>> Collect(PingQueryClass& query) {
  query.clearNewResultSet(true);
  query.internalCollectData(nullptr);
  std::vector<std::map<std::string, std::string>> rows;
  for (ListCursor r = query.getNewResultInstanceCursor(); r.hasMoreElements(); r.setToNext()) {
    auto* row = static_cast<ResultInstance*>(r.getCurrentElement());
    std::map<std::string, std::string> values;
    for (ListCursor v = row->getMetricCursor(); v.hasMoreElements(); v.setToNext()) {
      auto* value = static_cast<ResultMetric*>(v.getCurrentElement());
      values[value->getName()] = ValueText(*value);
    }
    rows.push_back(values);
  }
  return rows;
}

// Waits until every node of the list has finished a round of its own.
bool WaitForRound(const PingQueryClass& query, int rounds, int seconds) {
  auto deadline = SteadyClock::now() + std::chrono::seconds(seconds);
  while (SteadyClock::now() < deadline) {
    bool done = query.nodeListCount() > 0;
    for (size_t i = 0; done && i < query.nodeListCount(); ++i) {
      auto nodes = query.nodeList(i).snapshot();
      done = !nodes.empty();
      for (const auto& node : nodes) done = done && node.rounds >= rounds;
    }
    if (done) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(PingNamespace, NodeListRowsWithADuplicateMonitoredOnce) {
  PingNetwork network;
  ASSERT_TRUE(network.ok()) << network.error();
  std::string dir = qtest::NamedDirectory("lists", true);
  std::ofstream(dir + "/nodes.cfg") << "lan.lst\n";
  std::ofstream(dir + "/lan.lst") << "LISTNAME=Lan\n10.77.0.2 10.77.0.2[7]\nfd77::2 10.77.0.9\n";
  setenv("XDP_NETMAN_HOTLIST_CONFIG_FILE", (dir + "/nodes.cfg").c_str(), 1);
  qtest::EnterNetworkNamespace inside(network.pinger());
  ASSERT_TRUE(inside.entered());
  auto query = std::make_unique<PingQueryClass>("XDP", "Ping_Nodes");
  ASSERT_EQ(query->getPerfObjectStatus(), PERF_OBJECT_ACTIVE);
  // The absent node takes three attempts of 2 s.
  auto start = SteadyClock::now();
  ASSERT_TRUE(WaitForRound(*query, 1, 20));
  EXPECT_GE(SecondsSince(start), 5.5);
  auto rows = Collect(*query);
  ASSERT_EQ(rows.size(), 3u);
  const char* addresses[] = {kPeer, kPeer6, kAbsent};
  const char* online[] = {"1", "1", "0"};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(addresses[i]);
    EXPECT_EQ(rows[i]["Address"], addresses[i]);
    EXPECT_EQ(rows[i]["Node_Status"], online[i]);
    EXPECT_EQ(rows[i]["Node_Type"], "1");
    EXPECT_EQ(rows[i]["Node_Description"], "No value");
    EXPECT_EQ(rows[i]["Status_Timestamp"].size(), 16u);
    EXPECT_FALSE(rows[i]["Name"].empty());
    int response = std::atoi(rows[i]["Current_Response_Time"].c_str());
    if (online[i][0] == '1') {
      EXPECT_GE(response, 1);
      EXPECT_LT(response, 1000);
    } else {
      EXPECT_EQ(response, 0);
    }
  }
  // The worker is in its pause now: it ends as soon as it is told to.
  auto stopping = SteadyClock::now();
  query.reset();
  EXPECT_LT(SecondsSince(stopping), 2.0);
}

// Silent nodes of one round wait side by side: the round takes about one node's three
// waits of 2 s, not those of every silent node one after another, and each node still gets
// its three attempts, each of its own whole wait.
TEST(PingNamespace, SilentNodesOfARoundWaitSideBySide) {
  PingNetwork network;
  ASSERT_TRUE(network.ok()) << network.error();
  std::string dir = qtest::NamedDirectory("side-by-side", true);
  std::vector<std::string> absent;
  for (int i = 10; i < 18; ++i) absent.push_back("10.77.0." + std::to_string(i));
  std::ofstream(dir + "/nodes.cfg") << "many.lst\n";
  {
    std::ofstream list(dir + "/many.lst");
    list << "LISTNAME=Many\n" << kPeer << "\n";
    for (const std::string& node : absent) list << node << "\n";
  }
  setenv("XDP_NETMAN_HOTLIST_CONFIG_FILE", (dir + "/nodes.cfg").c_str(), 1);
  qtest::EnterNetworkNamespace inside(network.pinger());
  ASSERT_TRUE(inside.entered());
  qtest::TraceCapture trace;
  auto start = SteadyClock::now();
  auto query = std::make_unique<PingQueryClass>("XDP", "Ping_Many");
  ASSERT_TRUE(WaitForRound(*query, 1, 30));
  double took = SecondsSince(start);
  EXPECT_GE(took, 5.5);
  EXPECT_LT(took, 12.0);  // one after another: 8 nodes of 6 s
  auto rows = Collect(*query);
  ASSERT_EQ(rows.size(), absent.size() + 1);
  for (const auto& row : rows) {
    const std::string& address = row.at("Address");
    SCOPED_TRACE(address);
    const bool peer = address == kPeer;
    EXPECT_EQ(row.at("Node_Status"), peer ? "1" : "0");
    EXPECT_EQ(trace.Count("node " + address + " is online"), peer ? 1 : 3);
    EXPECT_EQ(trace.Count("ICMP echo timed out for " + address), peer ? 0 : 3);
    int response = std::atoi(row.at("Current_Response_Time").c_str());
    if (peer) EXPECT_LT(response, 1000);
  }
  query.reset();
}

}  // namespace
}  // namespace gnxhost
