// A managed node list of three hosts in network namespaces, served by the provider
// started as the engine starts it: two hosts run snmpd (sysServices 72, each its own
// configuration), the third answers ICMP only and sits behind a link of its own. Full
// rows first, then short rows on a shortened cycle; the third host's link goes down and
// it goes Off-line with its console message. A host taken off the list by the
// collector's MNLREMOVE gives its delete row and its console message. A stop while a list
// task waits ends the manager within a second.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "engine_services.h"
#include "node_list_task.h"
#include "packet_watch.h"
#include "provider_start_fixture.h"
#include "qtest/child_process.h"

namespace {

using snmp_provider_test::ProviderRun;
using snmp_provider_test::WaitFor;
using snmp_provider_test::WaitUntil;

std::string Value(const std::vector<std::pair<std::string, std::string>>& row,
                  const std::string& name) {
  for (const auto& [n, v] : row)
    if (n == name) return v.substr(0, v.find('\0'));
  return "<none>";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(NodeListPeer, FullThenShortRowsAndALinkGoingDown) {
  qtest::TraceCapture& trace = qtest::TraceCapture::Lasting();
  ProviderRun run(std::string(snmp_provider_test::kFullProfile) + "SNMPLIST_FILE_NAME=lists.cfg\n");
  ASSERT_EQ(run.error(), "");
  qtest::NetworkNamespace far("spf");
  ASSERT_TRUE(far.ok()) << far.error();
  ASSERT_TRUE(qtest::ConnectNamespaces(run.host(), "v2", far, "v3") &&
              run.host().Run("ip addr add 10.77.2.1/24 dev v2") &&
              far.Run("ip addr add 10.77.2.2/24 dev v3"));
  ASSERT_TRUE(run.peer().Run("ip addr add 10.77.1.3/24 dev v1"));
  const std::string dir = run.dir();
  std::vector<std::unique_ptr<qtest::ChildProcess>> agents;
  for (const char* address : {"10.77.1.2", "10.77.1.3"}) {
    std::string conf = dir + "/snmpd-" + address + ".conf";
    std::ofstream(conf) << "agentAddress udp:" << address << ":161\n"
                        << "rocommunity public 10.77.0.0/16\n"
                        << "sysservices 72\n"
                        << "sysdescr Lab agent " << address << "; rack 7\n";
    agents.push_back(std::make_unique<qtest::ChildProcess>(
        run.peer().Exec({"snmpd", "-f", "-Lo", "-C", "-c", conf, "-p", conf + ".pid"}),
        std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + dir, "MIBS=", "HOME=" + dir}));
    ASSERT_TRUE(agents.back()->started()) << "snmpd did not start (Debian package snmpd)";
  }
  std::ofstream(dir + "/lists.cfg") << "* List files\nlab.lst\n";
  std::ofstream(dir + "/lab.lst") << "LISTNAME=Lab\n10.77.1.2\n10.77.1.3\n10.77.2.2\n";
  qavsnmp::SetNodeListTiming({2, 2, 200});
  // The provider's own address is the namespace's: its request sockets are bound to it.
  snmp_provider_test::Put("QAV_DP_HOSTNAME", "10.77.1.1");

  ASSERT_TRUE(run.Start(7)) << run.error();
  auto rowsOf = [&](const std::string& address) {
    std::vector<std::vector<std::pair<std::string, std::string>>> found;
    for (auto& row : run.Rows())
      if (Value(row, "Address") == address && Value(row, "Node_Status") != "<none>")
        found.push_back(row);
    return found;
  };
  for (const char* address : {"10.77.1.2", "10.77.1.3"}) {
    SCOPED_TRACE(address);
    const std::string description = std::string("Lab agent ") + address + ", rack 7";
    // The full row of the SNMP answer (a poll before the agent was up may have had the
    // echo only), then a short row from the next poll with the same answer.
    size_t full = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
          auto rows = rowsOf(address);
          for (full = 0; full < rows.size(); ++full)
            if (Value(rows[full], "Node_Description") == description) return full + 1 < rows.size();
          return false;
        },
        90))
        << "no full row with the agent's description and one after it";
    auto rows = rowsOf(address);
    EXPECT_EQ(Value(rows[full], "Node_Status"), "On-line ");
    EXPECT_NE(Value(rows[full], "Node_Type"), "IP Node");
    EXPECT_NE(Value(rows[full], "Node_Type"), "");
    // A short row leaves type and description empty: the engine sends no empty value.
    EXPECT_EQ(Value(rows[full + 1], "Node_Type"), "<none>") << "the next poll's row is short";
    EXPECT_EQ(Value(rows[full + 1], "Node_Description"), "<none>");
    EXPECT_EQ(Value(rows[full + 1], "Node_Status"), "On-line ");
  }
  ASSERT_TRUE(WaitFor([&] { return !rowsOf("10.77.2.2").empty(); }, 90));
  auto first = rowsOf("10.77.2.2")[0];
  EXPECT_EQ(Value(first, "Node_Status"), "On-line ");
  EXPECT_EQ(Value(first, "Node_Type"), "IP Node") << "answered the echo only";
  EXPECT_TRUE(trace.Has("Managed Node List: Lab Member Node:"));

  // The collector takes 10.77.1.3 off the list, naming the manager's sources (their node
  // is the provider's host name, the application key SNMP-Manager's): one delete
  // row (control 221) of the host's address, the console message, no rows after it.
  ASSERT_TRUE(run.PushAction(51, "MNLREMOVE LIST=Lab NODE=10.77.1.3", "DP_CONFIG",
                             "10.77.1.1:SNMP-MANAGER00"));
  ASSERT_TRUE(WaitFor([&] { return run.ActionStatus(51).has_value(); }, 30))
      << "no result of MNLREMOVE";
  EXPECT_EQ(run.ActionStatus(51), 0);
  auto deleteRows = [&] { return run.RowsWithControl(qavsnmp::kDeleteRow); };
  EXPECT_TRUE(WaitFor([&] { return !deleteRows().empty(); }, 60)) << run.RowValues();
  ASSERT_EQ(deleteRows().size(), 1u);
  EXPECT_EQ(Value(deleteRows()[0], "Address"), "10.77.1.3");
  EXPECT_EQ(Value(deleteRows()[0], "Node_Status"), "<none>") << "a delete row names the host only";
  EXPECT_TRUE(WaitFor(
      [&] { return trace.Has("Member Node: 10.77.1.3(10.77.1.3) removed from management"); }, 10));
  const size_t rowsOfRemoved = rowsOf("10.77.1.3").size();
  const size_t rowsOfKept = rowsOf("10.77.1.2").size();
  EXPECT_TRUE(WaitFor([&] { return rowsOf("10.77.1.2").size() > rowsOfKept + 1; }, 60));
  EXPECT_EQ(rowsOf("10.77.1.3").size(), rowsOfRemoved) << "the removed host is still polled";
  // The list file keeps the host as removed.
  EXPECT_EQ(Slurp(dir + "/lab.lst"), "LISTNAME=Lab\n10.77.1.2\n-10.77.1.3\n10.77.2.2\n");

  ASSERT_TRUE(far.Run("ip link set v3 down"));
  EXPECT_TRUE(WaitFor(
      [&] {
        for (auto& row : rowsOf("10.77.2.2"))
          if (Value(row, "Node_Status") == "Off-line") return true;
        return false;
      },
      90))
      << "no Off-line row after the link went down";
  EXPECT_TRUE(WaitFor([&] { return trace.Has("(10.77.2.2) Offline"); }, 10));

  EXPECT_TRUE(run.Shutdown()) << "the console did not answer SHUTDOWN; the trace's end:\n"
                              << trace.Tail(200);
  ASSERT_TRUE(run.Join(90)) << "the provider did not end; the trace's end:\n" << trace.Tail(200);
  qavsnmp::SetNodeListTiming({});
}

// A list of one host: the stop comes while the list task waits for the SNMP answer or the
// echo of a host that never answers (routed through the peer, which does not forward), or
// in the pause after a poll of the peer (which answers the echo). The manager, whose stop
// waits for the list task, ends within a second; nothing is said of a host the stop cut
// short. One case a process: the provider keeps sockets and file names of its namespace.
enum class ListWait { kSnmp, kEcho, kPause };
struct ListStopCase {
  const char* name;
  ListWait wait;
  const char* host;
};

void PrintTo(const ListStopCase& c, std::ostream* out) { *out << c.name; }

class NodeListStop : public ::testing::TestWithParam<ListStopCase> {};

TEST_P(NodeListStop, AStopEndsTheManagerWithinASecond) {
  const ListStopCase& c = GetParam();
  qtest::TraceCapture& trace = qtest::TraceCapture::Lasting();
  ProviderRun run(std::string(snmp_provider_test::kFullProfile) + "SNMPLIST_FILE_NAME=lists.cfg\n");
  ASSERT_EQ(run.error(), "");
  ASSERT_TRUE(run.peer().Run("sysctl -qw net.ipv4.ip_forward=0"));
  ASSERT_TRUE(run.host().Run("ip route add 10.79.0.0/30 via 10.77.1.2"));
  std::ofstream(run.dir() + "/lists.cfg") << "one.lst\n";
  std::ofstream(run.dir() + "/one.lst") << "LISTNAME=One\n" << c.host << "\n";
  snmp_provider_test::Put("QAV_DP_HOSTNAME", "10.77.1.1");
  qavsnmp::testing::PacketWatch watch(run.host(), "v0");
  ASSERT_TRUE(watch.ok()) << "a packet socket on v0";
  ASSERT_TRUE(run.Start(7)) << run.error();
  const uint32_t host = inet_addr(c.host);
  if (c.wait == ListWait::kSnmp)
    ASSERT_TRUE(watch.SeesUdp(host, 161, std::chrono::seconds(60))) << "the list's SNMP request";
  else if (c.wait == ListWait::kEcho)
    ASSERT_TRUE(watch.SeesEcho(host, std::chrono::seconds(60))) << "the list's echo";
  else
    ASSERT_TRUE(WaitFor([&] { return run.RowHolds(c.host); }, 60)) << "the host's row";
  auto stopped = std::chrono::steady_clock::now();
  std::future<bool> answered = run.ShutdownAside();
  EXPECT_TRUE(WaitUntil([&] { return trace.Has(">>>>> SNMP Manager process ended."); },
                        stopped + std::chrono::seconds(1)))
      << "the stop waited for the list task";
  EXPECT_TRUE(answered.get());
  ASSERT_TRUE(run.Join(90));
  EXPECT_FALSE(trace.Has(std::string("(") + c.host + ") Offline"));
  EXPECT_FALSE(run.RowHolds("Off-line"));
}

INSTANTIATE_TEST_SUITE_P(Waits, NodeListStop,
                         ::testing::Values(ListStopCase{"SnmpAnswer", ListWait::kSnmp, "10.79.0.1"},
                                           ListStopCase{"Echo", ListWait::kEcho, "10.79.0.1"},
                                           ListStopCase{"Pause", ListWait::kPause, "10.77.1.2"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
