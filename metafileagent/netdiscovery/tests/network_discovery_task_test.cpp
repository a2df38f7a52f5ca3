// The network discovery task over the recording engine, with the manual clock and hosts
// that answer as a test says: which networks a sweep run takes, the back-off, the own
// network's monitoring, the subnet candidates and the task's schedule and stop.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "discovery_fixture.h"
#include "network_monitor.h"
#include "qavsnmp/discovery_tasks.h"
#include "qtest/test_directory.h"
#include "records.h"
#include "task_doubles.h"
#include "xdpudp/storage.h"

namespace {

using qavsnmp::ProviderTable;
using qavsnmp::testing::DiscoveryFixture;
using qavsnmp::testing::FakeHosts;
using qavsnmp::testing::Ip;
using qavsnmp::testing::ManualClock;
using qavsnmp::testing::NodeCheckCall;

std::string Dotted(uint32_t address) {
  char text[INET_ADDRSTRLEN];
  qavsnmp::DottedAddress(address, text, sizeof(text));
  return text;
}

class NetworkDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string work = qtest::FreshDirectory("netdiscovery") + "/";
    QAV0_PutEnv(("QAV_WORK_PATH=" + work).c_str());
    QAV0_PutEnv("QAVP_SNMP_MANAGE_LOCAL_NETWORK=Y");
    FakeHosts::Get().Reset();
    DiscoverEnterprise.store(0);
    ASSERT_NE(fixture_.block, nullptr);
    fixture_.block->pClock = &clock_;
    fixture_.block->NodeCheck = &FakeHosts::Check;
    fixture_.block->PingTimeout = 5;
  }
  void TearDown() override {
    fixture_.block->NetworkShutdown = 1;
    EXPECT_TRUE(qavsnmp::WaitForDiscoveryThreads(fixture_.block, std::chrono::seconds(30)));
    DiscoverEnterprise.store(0);
    FakeHosts::Get().Reset();
  }
  // The networks each whole-network check swept, in order.
  static std::vector<std::string> Swept() {
    std::vector<std::string> swept;
    for (const NodeCheckCall& call : FakeHosts::Get().Calls())
      if (call.wholeNetwork) swept.push_back(Dotted(call.host));
    return swept;
  }
  static std::vector<std::string> SinglePings() {
    std::vector<std::string> pinged;
    for (const NodeCheckCall& call : FakeHosts::Get().Calls())
      if (!call.wholeNetwork) pinged.push_back(Dotted(call.host));
    return pinged;
  }

  ManualClock clock_;
  DiscoveryFixture fixture_;
};

TEST_F(NetworkDiscoveryTest, WithoutEnterpriseDiscoveryOnlyTheFirstSmallNetworkIsSwept) {
  fixture_.AddNetwork("192.0.2.0", "255.255.255.0");
  fixture_.AddNetwork("198.51.100.0", "255.255.255.0");
  for (int run = 0; run < 3; ++run) QAVS_DiscoverSubnetNodes(fixture_.block);
  EXPECT_EQ(Swept(), std::vector<std::string>{"192.0.2.0"});
  EXPECT_EQ(fixture_.block->DiscoverRange, 255);
  EXPECT_EQ(fixture_.block->SubnetDiscoveryActive.load(), 0);
}

TEST_F(NetworkDiscoveryTest, WithoutEnterpriseDiscoveryAFirstClassBNetworkIsNeverSwept) {
  fixture_.AddNetwork("172.20.0.0", "255.255.0.0");
  fixture_.AddNetwork("192.0.2.0", "255.255.255.0");
  for (int run = 0; run < 3; ++run) QAVS_DiscoverSubnetNodes(fixture_.block);
  EXPECT_TRUE(Swept().empty());
}

TEST_F(NetworkDiscoveryTest, EnterpriseDiscoverySweepsAClassBNetworkOnlyInTheSecondHalfCycle) {
  DiscoverEnterprise.store(1);
  fixture_.AddNetwork("192.0.2.0", "255.255.255.0");
  fixture_.AddNetwork("172.20.0.0", "255.255.0.0");
  std::vector<std::pair<std::string, int>> sweeps;  // network, half cycle
  FakeHosts::Get().OnCall([&](const NodeCheckCall& call) {
    if (call.wholeNetwork) sweeps.emplace_back(Dotted(call.host), fixture_.block->HalfCycle);
  });
  QAVS_DiscoverSubnetNodes(fixture_.block);
  ASSERT_GE(sweeps.size(), 2u);
  EXPECT_EQ(sweeps[0], std::make_pair(std::string("192.0.2.0"), 1));
  EXPECT_EQ(sweeps[1], std::make_pair(std::string("172.20.0.0"), 0));
  for (const auto& sweep : sweeps)
    if (sweep.first == "172.20.0.0") EXPECT_EQ(sweep.second, 0) << "swept in the first half";
  // A run ends after three discovery cycles; the resume point is the last network.
  EXPECT_EQ(fixture_.block->DiscoverCycle, 3);
  EXPECT_EQ(fixture_.block->SubnetDiscoveryActive.load(), 0);
}

TEST_F(NetworkDiscoveryTest, ANetworkThatStaysTheSameIsSkippedOnceMoreAfterEachSweepUpToFive) {
  DiscoverEnterprise.store(1);
  NetworkEntry* network = fixture_.AddNetwork("192.0.2.0", "255.255.255.0");
  // The rows of the network sent before each sweep: every visit that may sweep sends one.
  std::vector<size_t> rowsBefore;
  FakeHosts::Get().OnCall([&](const NodeCheckCall& call) {
    if (call.wholeNetwork)
      rowsBefore.push_back(fixture_.engine.RowTexts(ProviderTable::kNetSummary).size());
  });
  for (int run = 0; run < 40 && rowsBefore.size() < 8; ++run)
    QAVS_DiscoverSubnetNodes(fixture_.block);
  ASSERT_EQ(rowsBefore.size(), 8u);
  std::vector<size_t> skips;
  for (size_t i = 1; i < rowsBefore.size(); ++i)
    skips.push_back(rowsBefore[i] - rowsBefore[i - 1] - 1);
  EXPECT_EQ(skips, (std::vector<size_t>{1, 2, 3, 4, 5, 5, 5}));
  EXPECT_EQ(network->Threshold, 5);

  // A sweep that finds a host ends the back-off: the next visit sweeps again.
  FakeHosts::Get().Answer(Ip("192.0.2.7"));
  size_t sweeps = rowsBefore.size();
  for (int run = 0; run < 40 && rowsBefore.size() < sweeps + 2; ++run)
    QAVS_DiscoverSubnetNodes(fixture_.block);
  ASSERT_EQ(rowsBefore.size(), sweeps + 2);
  EXPECT_EQ(rowsBefore[sweeps + 1] - rowsBefore[sweeps], 1u);
  EXPECT_EQ(network->NodeStat[7], 'A');
  EXPECT_EQ(fixture_.block->TotalNode, 1);
}

TEST_F(NetworkDiscoveryTest, ASweepMarksEarlierAnswersInactiveAndKeepsTheNewOnes) {
  NetworkEntry* network = fixture_.AddNetwork("192.0.2.0", "255.255.255.0");
  network->NodeStat[3] = 'A';
  network->NodeCount = 1;
  FakeHosts::Get().Answer(Ip("192.0.2.9"));
  QAVS_DiscoverSubnetNodes(fixture_.block);
  EXPECT_EQ(network->NodeStat[3], 'I');
  EXPECT_EQ(network->NodeStat[9], 'A');
  EXPECT_EQ(network->Threshold, 0);
  EXPECT_EQ(fixture_.block->TotalNode, 2);
}

TEST_F(NetworkDiscoveryTest, ANetworkThatIsManagedOrExcludedIsNeverSwept) {
  NetworkEntry* network = fixture_.AddNetwork("192.0.2.0", "255.255.255.0");
  for (int32_t state : {QAVS_NET_MANAGED, QAVS_NET_EXCLUDED, QAVS_NET_EXCLUDED_BY_INTERFACE}) {
    network->ManagementState = state;
    QAVS_DiscoverSubnetNodes(fixture_.block);
    EXPECT_TRUE(Swept().empty()) << "state " << state;
  }
}

class OwnNetworkTest : public NetworkDiscoveryTest {
 protected:
  void TearDown() override {
    for (NetworkManageEntry* request = server_.pRequests; request != nullptr;) {
      NetworkManageEntry* next = request->pNextRequest;
      delete request;
      request = next;
    }
    NetworkDiscoveryTest::TearDown();
  }
  std::vector<NetworkManageEntry*> Requests() {
    std::vector<NetworkManageEntry*> requests;
    for (NetworkManageEntry* request = server_.pRequests; request != nullptr;
         request = request->pNextRequest)
      requests.push_back(request);
    return requests;
  }
  NetworkMonitorServer server_;
};

TEST_F(OwnNetworkTest, TheOwnNetworkIsQueuedForMonitoringOnce) {
  fixture_.engine.SetNetMonServer(&server_);
  NetworkEntry* own = fixture_.AddNetwork("192.0.2.0", "255.255.255.0");
  for (int run = 0; run < 3; ++run) QAVS_DiscoverSubnetNodes(fixture_.block);
  std::vector<NetworkManageEntry*> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]->NetworkAddr, Ip("192.0.2.0"));
  EXPECT_EQ(requests[0]->Action.load(), QAVS_MANAGE_START);
  EXPECT_EQ(requests[0]->Value, 300);
  EXPECT_EQ(requests[0]->pNE, own);
  EXPECT_EQ(own->ManagementState.load(), QAVS_NET_MANAGED);
  EXPECT_EQ(fixture_.block->TotalMonNet, 1);
}

TEST_F(OwnNetworkTest, NoOwnNetworkMonitoringWhenTheSettingSaysNo) {
  QAV0_PutEnv("QAVP_SNMP_MANAGE_LOCAL_NETWORK=N");
  fixture_.engine.SetNetMonServer(&server_);
  NetworkEntry* own = fixture_.AddNetwork("192.0.2.0", "255.255.255.0");
  QAVS_DiscoverSubnetNodes(fixture_.block);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(own->ManagementState.load(), QAVS_NET_NOT_MANAGED);
  QAV0_PutEnv("QAVP_SNMP_MANAGE_LOCAL_NETWORK=Y");
}

TEST_F(OwnNetworkTest, WithoutAMonitorServerTheOwnNetworkStaysUnmanaged) {
  NetworkEntry* own = fixture_.AddNetwork("192.0.2.0", "255.255.255.0");
  QAVS_DiscoverSubnetNodes(fixture_.block);
  EXPECT_EQ(own->ManagementState.load(), QAVS_NET_NOT_MANAGED);
}

struct SubnetCase {
  const char* network;
  const char* mask;
  size_t candidates;
  const char* first;  // "" when none
  const char* last;
};

class SubnetCandidatesTest : public NetworkDiscoveryTest,
                             public ::testing::WithParamInterface<SubnetCase> {};

TEST_P(SubnetCandidatesTest, CandidatesArePingedOneByOne) {
  const SubnetCase& c = GetParam();
  NetworkEntry* entry = fixture_.AddNetwork(c.network, c.mask);
  ASSERT_NE(entry, nullptr);
  QAVS_CheckValidSubnets(entry);
  std::vector<std::string> pinged = SinglePings();
  ASSERT_EQ(pinged.size(), c.candidates);
  if (c.candidates > 0) {
    EXPECT_EQ(pinged.front(), c.first);
    EXPECT_EQ(pinged.back(), c.last);
  }
  for (const NodeCheckCall& call : FakeHosts::Get().Calls()) EXPECT_EQ(call.waitMs, 500);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, SubnetCandidatesTest,
    ::testing::Values(
        SubnetCase{"172.16.0.0", "255.255.255.0", 254, "172.16.1.0", "172.16.254.0"},
        SubnetCase{"10.0.0.0", "255.255.255.0", 0, "", ""},
        SubnetCase{"172.16.0.0", "255.255.0.0", 0, "", ""},
        SubnetCase{"192.168.1.0", "255.255.255.192", 2, "192.168.1.64", "192.168.1.128"},
        // Candidates of a later subnet end with its class network.
        SubnetCase{"172.16.200.0", "255.255.255.0", 55, "172.16.201.0", "172.16.255.0"}));

TEST_F(NetworkDiscoveryTest, AnAnsweringCandidateIsAddedWithTheNetworksMask) {
  NetworkEntry* entry = fixture_.AddNetwork("172.16.0.0", "255.255.255.0");
  FakeHosts::Get().Answer(Ip("172.16.3.0"));
  QAVS_CheckValidSubnets(entry);
  uint32_t address = Ip("172.16.3.0");
  NetworkEntry* added = QAVS_LocateKnownNetwork(&address);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(added->NetMask), 0xFFFFFF00u);
  EXPECT_EQ(fixture_.block->TotalNet, 2);
  // Only the answering candidate is added; a later validation finds it again, no twin.
  FakeHosts::Get().Reset();
  fixture_.block->NodeCheck = &FakeHosts::Check;
  QAVS_CheckValidSubnets(entry);
  EXPECT_EQ(fixture_.block->TotalNet, 2);
}

TEST_F(NetworkDiscoveryTest, ValidationOfNothingOrOfAnExcludedNetworkPingsNothing) {
  QAVS_CheckValidSubnets(nullptr);
  NetworkEntry* entry = fixture_.AddNetwork("172.16.0.0", "255.255.255.0");
  entry->ManagementState = QAVS_NET_EXCLUDED_BY_INTERFACE;
  QAVS_CheckValidSubnets(entry);
  EXPECT_TRUE(FakeHosts::Get().Calls().empty());
}

TEST_F(NetworkDiscoveryTest, AStopDuringTheWaitForNetworksEndsTheTask) {
  clock_.OnSleep([&](int64_t) {
    if (clock_.Sleeps() == 3) fixture_.block->NetworkShutdown = 1;
  });
  auto task = std::async(std::launch::async, [&] { QAVS_DiscoverNetworkTask(fixture_.block); });
  ASSERT_EQ(task.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(clock_.Sleeps(), 3);
  EXPECT_TRUE(FakeHosts::Get().Calls().empty());
}

TEST_F(NetworkDiscoveryTest, ScheduleOfEightHours) {
  fixture_.AddNetwork("172.16.0.0", "255.255.255.0");
  const int64_t start = clock_.Now();
  clock_.WaitForZero(&fixture_.block->DetachedThreads);
  std::vector<int64_t> validations;  // seconds after the start
  FakeHosts::Get().OnCall([&](const NodeCheckCall& call) {
    if (!call.wholeNetwork && Dotted(call.host) == "172.16.1.0")
      validations.push_back(clock_.Now() - start);
  });
  std::vector<int64_t> reports;
  size_t rows = 0;
  clock_.OnSleep([&](int64_t now) {
    size_t seen = fixture_.engine.RowTexts(ProviderTable::kNetSummary).size();
    if (seen > rows) reports.push_back(now - 30 - start);
    rows = seen;
    if (now - start >= 8 * 3600 + 60)
      fixture_.engine.SetSourceEntry(ProviderTable::kNetSummary, false);
  });
  auto task = std::async(std::launch::async, [&] { QAVS_DiscoverNetworkTask(fixture_.block); });
  ASSERT_EQ(task.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // Subnet validation at the first check and at every sixteenth after it (1800 s apart).
  EXPECT_EQ(validations, (std::vector<int64_t>{0, 16 * 1800}));
  // The first sweep's row, then all rows every 10800 s (three quarters of 14400).
  EXPECT_EQ(reports, (std::vector<int64_t>{0, 10800, 21600}));
  EXPECT_EQ(Swept(), std::vector<std::string>{"172.16.0.0"});
}

}  // namespace
