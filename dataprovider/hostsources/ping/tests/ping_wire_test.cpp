// What goes over the wire and what comes back from peers that misbehave, inside network
// namespaces the test makes: tshark in the peer's namespace checks the requests byte
// counts and checksums; a scapy peer (tests/peers/icmp/echo_peer.py) answers late, with
// wrong identifiers, with unreachables or with a flood of unrelated ICMP.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_ping/icmp_echo.h"
#include "gnxhost_ping/ping_query_class.h"
#include "ping_network.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

using namespace gnxhost::testing;
using SteadyClock = std::chrono::steady_clock;

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// The next line of fields, past tshark's own messages (which share the output).
std::string PacketLine(qtest::ChildProcess& tshark) {
  for (;;) {
    std::string line = tshark.ReadLine(20);
    if (line.empty() || std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '\t')
      return line;
  }
}

TEST(PingWire, RequestsSeenByTshark) {
  PingNetwork network;
  ASSERT_TRUE(network.ok()) << network.error();
  ASSERT_EQ(access("/usr/bin/tshark", X_OK), 0) << "tshark is needed (Debian package tshark)";
  // Echo requests only: IPv4 type 8, ICMPv6 type 128 right after the fixed IPv6 header.
  qtest::ChildProcess tshark(network.peer().Exec(
      {"sh", "-c",
       "exec tshark -i v1 -l -n -c 2 -f 'icmp[0] == 8 or (ip6 and ip6[6] == 58 and ip6[40] == "
       "128)' -T fields -e ip.len -e ipv6.plen -e icmp.checksum.status -e "
       "icmpv6.checksum.status -e data.data 2>&1"}));
  ASSERT_TRUE(tshark.started());
  // Packets count from tshark's "Capture started." on.
  bool capturing = false;
  for (std::string line; !capturing && !(line = tshark.ReadLine(30)).empty();)
    capturing = line.find("Capture started") != std::string::npos;
  ASSERT_TRUE(capturing) << tshark.seen();
  qtest::EnterNetworkNamespace inside(network.pinger());
  ASSERT_TRUE(inside.entered());
  Ping ping("XDP");
  EXPECT_EQ(ping.QAVS_Ping(kPeer, 0, 2000), 1);
  EXPECT_EQ(ping.QAVS_Ping(kPeer6, 0, 2000), 1);
  // IPv4: 20 bytes of header and the 44-byte request; ICMPv6: a 19-byte payload. tshark
  // finds both checksums good (status 1).
  std::vector<std::string> v4 = Fields(PacketLine(tshark));
  std::vector<std::string> v6 = Fields(PacketLine(tshark));
  ASSERT_EQ(v4.size(), 5u) << tshark.seen();
  ASSERT_GE(v6.size(), 4u) << tshark.seen();
  EXPECT_EQ(v4[0], "64");
  EXPECT_EQ(v4[2], "1");
  EXPECT_EQ(v6[1], "19");
  EXPECT_EQ(v6[3], "1");
  // The data after the echo header: stamp, "Sarvik" and zeros.
  EXPECT_NE(v4[4].find("53617276696b"), std::string::npos) << v4[4];
}

// A scapy peer in the peer's namespace, with the peer's kernel answering no echo itself.
class MisbehavingPeer {
 public:
  MisbehavingPeer(const PingNetwork& network, const std::string& mode)
      : child_(network.peer().Exec({"/usr/bin/python3", Script(), "--mode", mode, "--iface", "v1",
                                    "--pinger", kPinger, "--pinger6", kPinger6})) {}
  static std::string Script() {
    const char* source = std::getenv("QUENDAL_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/tests/peers/icmp/echo_peer.py";
  }
  bool ready() { return child_.started() && child_.WaitFor("ready", 60) == "ready"; }
  const std::string& seen() const { return child_.seen(); }

 private:
  qtest::ChildProcess child_;
};

void ExpectScapy() {
  ASSERT_EQ(access("/usr/bin/python3", X_OK), 0) << "/usr/bin/python3 is needed";
  ASSERT_EQ(std::system("/usr/bin/python3 -c 'import scapy' 2>/dev/null"), 0)
      << "scapy is needed (Debian package python3-scapy)";
}

struct Exchange {
  const char* node;
  double most;  // seconds the exchange may take at most
};

// Runs the exchanges against a peer in the mode: none counts as answered, and none takes
// longer than its wait. The trace must show what the peer sent being examined.
void ExpectUnanswered(const char* mode, const std::vector<Exchange>& exchanges,
                      const std::vector<std::string>& traces) {
  PingNetwork network;
  ASSERT_TRUE(network.ok()) << network.error();
  ASSERT_TRUE(network.SetPeerSilent(true));
  ASSERT_NO_FATAL_FAILURE(ExpectScapy());
  MisbehavingPeer peer(network, mode);
  ASSERT_TRUE(peer.ready()) << peer.seen();
  qtest::TraceCapture trace;
  qtest::EnterNetworkNamespace inside(network.pinger());
  ASSERT_TRUE(inside.entered());
  Ping ping("XDP");
  for (const Exchange& e : exchanges) {
    SCOPED_TRACE(e.node);
    auto start = SteadyClock::now();
    EXPECT_EQ(ping.QAVS_Ping(e.node, 0, 2000), 0);
    EXPECT_LE(SecondsSince(start), e.most);
  }
  for (const std::string& text : traces) EXPECT_TRUE(trace.Has(text)) << text;
}

TEST(PingWire, LateRepliesToEarlierRequestsAreIgnored) {
  // Each reply comes 2.5 s after its request: inside the next exchange's wait.
  ExpectUnanswered("late", {{kPeer, 2.5}, {kPeer, 2.5}, {kPeer6, 2.5}, {kPeer6, 2.5}},
                   {"Examining type 0", "Examining type 129"});
}

TEST(PingWire, RepliesWithOtherIdentifiersOrSequenceNumbersAreIgnored) {
  ExpectUnanswered("wrong", {{kPeer, 2.5}, {kPeer6, 2.5}},
                   {"Examining type 0", "Examining type 129"});
}

TEST(PingWire, UnreachablesForTheRequestAreNotAnswers) {
  ExpectUnanswered("unreachable", {{kPeer, 2.5}, {kPeer6, 2.5}},
                   {"is unreachable, type subcode: 01", "is unreachable, type subcode: 03"});
}

TEST(PingWire, UnrelatedTrafficDoesNotProlongTheWait) {
  // Every 50 ms ICMP from the node itself that answers nothing.
  ExpectUnanswered("flood", {{kPeer, 2.3}, {kPeer6, 2.3}, {kPeer, 2.3}},
                   {"Examining type 0 id 16962", "Received invalid reply type 14"});
}

TEST(PingWire, ResponseTimeOfASecondAttemptIncludesTheFirstWait) {
  PingNetwork network;
  ASSERT_TRUE(network.ok()) << network.error();
  ASSERT_TRUE(network.SetPeerSilent(true));
  ASSERT_NO_FATAL_FAILURE(ExpectScapy());
  MisbehavingPeer peer(network, "second");
  ASSERT_TRUE(peer.ready()) << peer.seen();
  std::string dir = qtest::NamedDirectory("lists", true);
  std::ofstream(dir + "/nodes.cfg") << "peer.lst\n";
  std::ofstream(dir + "/peer.lst") << "10.77.0.2\n";
  setenv("XDP_NETMAN_HOTLIST_CONFIG_FILE", (dir + "/nodes.cfg").c_str(), 1);
  qtest::EnterNetworkNamespace inside(network.pinger());
  ASSERT_TRUE(inside.entered());
  PingQueryClass query("XDP", "Ping_Nodes");
  auto deadline = SteadyClock::now() + std::chrono::seconds(15);
  ManagedNodeListNodeEntry node;
  for (;;) {
    auto nodes = query.nodeList(0).snapshot();
    if (!nodes.empty() && nodes[0].rounds >= 1) {
      node = nodes[0];
      break;
    }
    ASSERT_LT(SteadyClock::now(), deadline) << "no round";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(node.online, 1);
  EXPECT_GE(node.response_time, 2000);
  EXPECT_LT(node.response_time, 2600);
}

}  // namespace
}  // namespace gnxhost
