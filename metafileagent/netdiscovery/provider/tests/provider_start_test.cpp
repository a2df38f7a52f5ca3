// The provider's start and stop through the module loader, with its settings as a table:
// which threads start, which provider log messages come, which sources go off line at the
// stop; a type other than SNMP; a start and stop repeated in one process; stops that come
// while the manager or its threads wait.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <string>

#include "provider_start_fixture.h"

namespace {

using snmp_provider_test::kFullProfile;
using snmp_provider_test::ProviderRun;
using snmp_provider_test::Put;
using snmp_provider_test::WaitFor;
using snmp_provider_test::WaitUntil;

struct SettingsCase {
  const char* name;
  const char* monitorTrap;  // QAVP_SNMP_MONITOR_TRAP, null: unset
  const char* discovery;    // QAVP_SNMP_NET_DISCOVERY, null: unset
  bool trapThread;
  bool discoveryOn;
};

const SettingsCase kSettingsCases[] = {
    {"Defaults", nullptr, nullptr, true, true},
    {"TrapMonitoringOffByLowerCaseWord", "nope", nullptr, false, true},
    {"DiscoveryOffBySingleLetter", nullptr, "n", true, false},
    {"BothOff", "N", "No", false, false},
    {"YesWordsKeepThemOn", "yes", "Yes", true, true},
};

// A row value up to its first zero; "<none>" when the row has no such attribute.
std::string Value(const std::vector<std::pair<std::string, std::string>>& row,
                  const std::string& name) {
  for (const auto& [n, v] : row)
    if (n == name) return v.substr(0, v.find('\0'));
  return "<none>";
}

class ProviderSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ProviderSettings, ThreadsLogMessagesAndOfflinesFollowTheSettings) {
  const SettingsCase& c = GetParam();
  qtest::TraceCapture& trace = qtest::TraceCapture::Lasting();
  ProviderRun run(kFullProfile);
  ASSERT_EQ(run.error(), "");
  if (c.monitorTrap != nullptr) Put("QAVP_SNMP_MONITOR_TRAP", c.monitorTrap);
  if (c.discovery != nullptr) Put("QAVP_SNMP_NET_DISCOVERY", c.discovery);
  ASSERT_TRUE(run.Start(7)) << run.error();
  ASSERT_TRUE(
      WaitFor([&] { return trace.Has(">>>>> SNMP Manager serves network monitoring"); }, 60))
      << "the manager did not reach the network monitor server";
  // Message 107 (no trap monitoring) and 106 (no discovery) as rows of the provider log.
  EXPECT_EQ(WaitFor([&] { return run.RowHolds("QAV0107"); }, c.trapThread ? 2 : 20), !c.trapThread);
  EXPECT_EQ(WaitFor([&] { return run.RowHolds("QAV0106"); }, c.discoveryOn ? 2 : 20),
            !c.discoveryOn);
  // The trap monitor says how it listens (101) or that it cannot (103).
  EXPECT_EQ(WaitFor([&] { return run.RowHolds("QAV0101") || run.RowHolds("QAV0103"); },
                    c.trapThread ? 20 : 2),
            c.trapThread)
      << run.RowValues();

  EXPECT_TRUE(run.Shutdown()) << "the console did not answer SHUTDOWN";
  ASSERT_TRUE(run.Join(90)) << "the start did not return after the stop";
  EXPECT_NE(run.result(), nullptr);
  EXPECT_EQ(trace.Has("Taking the TRAP source off line"), c.trapThread);
  EXPECT_TRUE(trace.Has("Taking the MIBSTATUS source off line"));
  EXPECT_TRUE(trace.Has(">>>>> SNMP Manager process ended."));
}

INSTANTIATE_TEST_SUITE_P(Table, ProviderSettings, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProviderStart, ATypeOtherThanSnmpEndsAtOnceWithoutTheEngine) {
  qtest::TraceCapture& trace = qtest::TraceCapture::Lasting();
  ProviderRun run(kFullProfile);
  ASSERT_EQ(run.error(), "");
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.Start(5)) << run.error();
  ASSERT_TRUE(run.Join(10));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_NE(run.result(), nullptr) << "only a failed engine start gives null";
  EXPECT_TRUE(trace.Has("*****Invalid SNMP input DP type 5, Exiting!"));
  EXPECT_EQ(run.collector().connections(), 0) << "no engine was started";
}

// Each stop comes while the router thread waits for answers to its route request (15 s):
// the manager, which joins every thread of the provider, ends within a second of it.
TEST(ProviderStart, StartAndStopRepeatedJoinEveryThread) {
  qtest::TraceCapture& trace = qtest::TraceCapture::Lasting();
  ProviderRun run(kFullProfile);
  ASSERT_EQ(run.error(), "");
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(run.Start(7)) << run.error();
    ASSERT_TRUE(WaitFor(
        [&] { return trace.Count(">>>>> SNMP Manager serves network monitoring") == round; }, 60));
    auto stopped = std::chrono::steady_clock::now();
    std::future<bool> answered = run.ShutdownAside();
    EXPECT_TRUE(WaitUntil([&] { return trace.Count(">>>>> SNMP Manager process ended.") == round; },
                          stopped + std::chrono::seconds(1)))
        << "the manager's threads waited on after the stop";
    EXPECT_TRUE(answered.get());
    ASSERT_TRUE(run.Join(90));
    EXPECT_NE(run.result(), nullptr);
    EXPECT_EQ(trace.Count(">>>>> SNMP Manager process ended."), round);
  }
  // Both runs registered the manager's tables and brought them on line.
  EXPECT_GE(run.RequestsOf(datacollector::kDpRegister).size(), 2u);
}

// The stop during the start, while the manager waits for the ICMP daemon's answer to its
// probe (5 s; the daemon's port holds a socket that reads the probe and never answers),
// ends the manager within a second.
TEST(ProviderStart, AStopDuringTheDaemonProbeEndsTheManagerWithinASecond) {
  qtest::TraceCapture& trace = qtest::TraceCapture::Lasting();
  ProviderRun run(kFullProfile);
  ASSERT_EQ(run.error(), "");
  // This thread is inside the provider's namespace: so is the socket.
  int daemon = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(daemon, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof(address);
  ASSERT_EQ(bind(daemon, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(getsockname(daemon, reinterpret_cast<sockaddr*>(&address), &length), 0);
  Put("QAVP_SNMP_NETDAEMON_PORT", std::to_string(ntohs(address.sin_port)));
  ASSERT_TRUE(run.Start(7)) << run.error();
  pollfd probe{daemon, POLLIN, 0};
  ASSERT_EQ(poll(&probe, 1, 60000), 1) << "the manager's probe of the daemon";
  auto stopped = std::chrono::steady_clock::now();
  std::future<bool> answered = run.ShutdownAside();
  EXPECT_TRUE(WaitUntil([&] { return trace.Has(">>>>> SNMP Manager process ended."); },
                        stopped + std::chrono::seconds(1)))
      << "the manager waited for the probe's answer after the stop";
  EXPECT_TRUE(answered.get());
  ASSERT_TRUE(run.Join(90));
  EXPECT_FALSE(trace.Has(">>>>> SNMP Manager serves network monitoring"));
  close(daemon);
}

// Data-provider mode: a managed network restored from the network file gets its network
// node source from the template, brought on line at the collector (rows go only from a
// source on line), and a row per host that answers: the peer namespace's address.
TEST(ProviderStart, AManagedNetworkGetsItsSourceOnLineAndNodeRows) {
  qtest::TraceCapture& trace = qtest::TraceCapture::Lasting();
  ProviderRun run(std::string(kFullProfile) +
                  "ENABLE_DISCOVERY_DATA_UPDATE=Y\nMANAGED_NETWORK_MS=Y\n");
  ASSERT_EQ(run.error(), "");
  std::ofstream(run.dir() + "/QAVSNETS")
      << "Network Mask,Network Address,Managed,Managed Interval\n"
      << "255.255.255.0,10.77.1.0,1,1,60\n";
  ASSERT_TRUE(run.Start(7)) << run.error();
  ASSERT_TRUE(
      WaitFor([&] { return trace.Has(">>>>> SNMP Manager serves network monitoring"); }, 60));
  EXPECT_TRUE(WaitFor([&] { return run.RowHolds("10.77.1.2"); }, 90))
      << "no row of the answering host: " << run.RowValues();
  // The network's NETSUMMARY row through the adapter, as the recording engine's tests
  // have it: address, mask, managed.
  EXPECT_TRUE(WaitFor(
      [&] {
        for (const auto& row : run.Rows())
          if (Value(row, "Network_Address") == "10.77.1" &&
              Value(row, "Network_Mask") == "255.255.255.0" && Value(row, "Managed") == "Yes")
            return true;
        return false;
      },
      30))
      << run.RowValues();
  std::vector<std::string> tables = run.OnlineTables();
  EXPECT_NE(std::find(tables.begin(), tables.end(), "NETWORK"), tables.end());
  EXPECT_TRUE(run.Shutdown());
  ASSERT_TRUE(run.Join(90));
  EXPECT_TRUE(trace.Has(">>>>> SNMP Manager process ended."));
}

// A network put under monitoring by the engine's MANAGE take action: the engine queues
// the request on the manager's queue, the manager hands it to its monitor server, and the
// network (local, but not managed at the start) gets its rows and a row per answering host.
TEST(ProviderStart, AManageActionThroughTheEngineReachesTheMonitorServer) {
  qtest::TraceCapture& trace = qtest::TraceCapture::Lasting();
  ProviderRun run(std::string(kFullProfile) +
                  "ENABLE_DISCOVERY_DATA_UPDATE=Y\nMANAGED_NETWORK_MS=Y\n");
  ASSERT_EQ(run.error(), "");
  ASSERT_TRUE(run.Start(7)) << run.error();
  ASSERT_TRUE(
      WaitFor([&] { return trace.Has(">>>>> SNMP Manager serves network monitoring"); }, 60));
  EXPECT_FALSE(run.RowHolds("10.77.1.2")) << "a host row before the network was managed";
  ASSERT_TRUE(run.PushAction(41, "MANAGE START NETADDR=10.77.1.0 POLL=60"));
  ASSERT_TRUE(WaitFor([&] { return run.ActionStatus(41).has_value(); }, 30))
      << "no result of the MANAGE action";
  EXPECT_EQ(run.ActionStatus(41), 0);
  // The network's NETSUMMARY row now says it is managed, and its hosts are checked.
  EXPECT_TRUE(WaitFor(
      [&] {
        for (const auto& row : run.Rows())
          if (Value(row, "Network_Address") == "10.77.1" && Value(row, "Managed") == "Yes")
            return true;
        return false;
      },
      90))
      << run.RowValues();
  EXPECT_TRUE(WaitFor([&] { return run.RowHolds("10.77.1.2"); }, 30))
      << "no row of the answering host: " << run.RowValues();
  std::vector<std::string> tables = run.OnlineTables();
  EXPECT_NE(std::find(tables.begin(), tables.end(), "NETWORK"), tables.end());
  EXPECT_TRUE(run.Shutdown());
  ASSERT_TRUE(run.Join(90));
  EXPECT_FALSE(trace.Has("Network Monitoring Server is inactive"));
}

}  // namespace
