// NETSUMMARY and ROUTER rows as the engine receives them, character for character, with
// their gates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "discovery_fixture.h"
#include "qavsnmp/discovery.h"
#include "qtest/trace_capture.h"
#include "xdpudp/storage.h"

namespace {

using qavsnmp::ProviderTable;
using qavsnmp::testing::DiscoveryFixture;
using qavsnmp::testing::Ip;
using qavsnmp::testing::NameTable;

void SetStatus(NetworkEntry* entry, const std::string& slots) {
  memcpy(entry->NodeStat + 1, slots.data(), slots.size());
}

TEST(NetworkRowsTest, RowOfAnUnnamedNetworkWithNodesAndNoTimes) {
  DiscoveryFixture fixture;
  NetworkEntry* entry = fixture.AddNetwork("10.1.0.0", "255.255.0.0");
  ASSERT_NE(entry, nullptr);
  SetStatus(entry, "AIA0I0A");
  entry->ManagementState = QAVS_NET_MANAGED;
  fixture.engine.Clear();
  QAVS_UpdateNetworkInfoToDCH(fixture.block, entry);
  std::vector<qavsnmp::testing::RecordedRow> rows = fixture.engine.Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].table, ProviderTable::kNetSummary);
  EXPECT_EQ(rows[0].control, qavsnmp::kOneRowSet);
  EXPECT_EQ(rows[0].text, "10.1;255.255.0.0;3;2;0;0;0;Yes; ;");
  EXPECT_EQ(entry->NodeCount, 5);
}

TEST(NetworkRowsTest, ValuesByCase) {
  struct Case {
    const char* address;
    const char* mask;
    const char* name;  // from the engine's network name list
    int32_t state;
    const char* expected;
  };
  const Case cases[] = {
      {"192.168.1.0", nullptr, nullptr, QAVS_NET_NOT_MANAGED,
       "192.168.1;255.255.255.0;0;0;0;0;0;No; ;"},
      {"10.0.0.0", "255.0.0.0", nullptr, QAVS_NET_EXCLUDED, "10;255.0.0.0;0;0;0;0;0;Excluded; ;"},
      {"10.2.0.0", "255.255.0.0", "lab", QAVS_NET_EXCLUDED_BY_INTERFACE,
       "lab;255.255.0.0;0;0;0;0;0;Excluded-S; ;"},
      {"10.3.0.0", "255.255.0.0", "lab;east;1", QAVS_NET_MANAGED,
       "lab,east,1;255.255.0.0;0;0;0;0;0;Yes; ;"},
  };
  DiscoveryFixture fixture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    if (c.name != nullptr) fixture.engine.SetNetworkName(Ip(c.address), c.name);
    NetworkEntry* entry = fixture.AddNetwork(c.address, c.mask);
    ASSERT_NE(entry, nullptr);
    entry->ManagementState = c.state;
    fixture.engine.Clear();
    QAVS_UpdateNetworkInfoToDCH(fixture.block, entry);
    EXPECT_EQ(fixture.engine.RowTexts(ProviderTable::kNetSummary),
              std::vector<std::string>{c.expected});
  }
}

TEST(NetworkRowsTest, ResponseTimeSummaryOfTheSlots) {
  DiscoveryFixture fixture;
  NetworkEntry* entry = fixture.AddNetwork("10.5.5.0", nullptr);
  SetStatus(entry, "AA");
  entry->NodeMinTime[1] = 7;
  entry->NodeMaxTime[1] = 20;
  entry->NodeMinTime[2] = 4;
  entry->NodeMaxTime[2] = 90;
  entry->NodeCurTime[0] = 11;
  fixture.engine.Clear();
  QAVS_UpdateNetworkInfoToDCH(fixture.block, entry);
  EXPECT_EQ(fixture.engine.RowTexts(ProviderTable::kNetSummary),
            std::vector<std::string>{"10.5.5;255.255.255.0;2;0;11;4;90;No; ;"});
  EXPECT_EQ(entry->NodeMinTime[0], 4);
  EXPECT_EQ(entry->NodeMaxTime[0], 90);
}

TEST(NetworkRowsTest, RoutersOfTheNetworkThenTheGatewayThenABlank) {
  DiscoveryFixture fixture;
  NameTable::Get().Set("10.6.0.1", "edge;a.example.org");
  NameTable::Get().Set("10.6.0.2", "edge-b");
  NameTable::Get().Set("10.99.0.1", "far");
  NetworkEntry* entry = fixture.AddNetwork("10.6.0.0", nullptr);
  fixture.AddRouter("10.6.0.1", QAVS_ROUTER_ONLINE);
  fixture.AddRouter("10.6.0.2", QAVS_ROUTER_ONLINE);
  RouterEntry* far = fixture.AddRouter("10.99.0.1", QAVS_ROUTER_ONLINE);
  fixture.engine.Clear();
  QAVS_UpdateNetworkInfoToDCH(fixture.block, entry);
  EXPECT_EQ(fixture.engine.RowTexts(ProviderTable::kNetSummary),
            std::vector<std::string>{"10.6;255.255.255.0;0;0;0;0;0;No;edge,a, edge-b;"});

  NetworkEntry* behind = fixture.AddNetwork("10.7.0.0", nullptr);
  behind->pGatewayRE = far;
  fixture.engine.Clear();
  QAVS_UpdateNetworkInfoToDCH(fixture.block, behind);
  EXPECT_EQ(fixture.engine.RowTexts(ProviderTable::kNetSummary),
            std::vector<std::string>{"10.7;255.255.255.0;0;0;0;0;0;No;far;"});
}

TEST(NetworkRowsTest, RouterListStopsPastTwoHundredFiftySixCharacters) {
  DiscoveryFixture fixture;
  NetworkEntry* entry = fixture.AddNetwork("10.8.0.0", "255.255.0.0");
  std::vector<std::string> names;
  for (int i = 1; i <= 30; ++i) {
    std::string address = "10.8.0." + std::to_string(i);
    std::string name = "router-number-" + std::to_string(100 + i);  // 17 characters
    NameTable::Get().Set(address.c_str(), name);
    fixture.AddRouter(address.c_str(), QAVS_ROUTER_ONLINE);
    names.push_back(name);
  }
  fixture.engine.Clear();
  QAVS_UpdateNetworkInfoToDCH(fixture.block, entry);
  std::vector<std::string> rows = fixture.engine.RowTexts(ProviderTable::kNetSummary);
  ASSERT_EQ(rows.size(), 1u);
  const std::string prefix = "10.8;255.255.0.0;0;0;0;0;0;No;";
  ASSERT_EQ(rows[0].compare(0, prefix.size(), prefix), 0);
  std::string field = rows[0].substr(prefix.size());
  // Each name and its separator take 19 characters: the 14th takes the field past 256.
  std::string expected;
  for (int i = 0; i < 14; ++i) expected += names[static_cast<size_t>(i)] + ", ";
  EXPECT_EQ(field, expected + ";");
  EXPECT_LT(rows[0].size(), static_cast<size_t>(QAVS_NETWORK_ROW_SIZE));
}

TEST(NetworkRowsTest, NoRowsWithoutTheirGates) {
  {
    DiscoveryFixture fixture(false);
    fixture.AddNetwork("10.9.0.0", nullptr, 1);
    fixture.AddRouter("10.9.0.1", QAVS_ROUTER_ONLINE);
    QAVS_UpdateNetworkInfoToDCH(fixture.block, nullptr);
    QAVS_UpdateRouterInfoToDCH(fixture.block, nullptr);
    EXPECT_TRUE(fixture.engine.Rows().empty()) << "without ENABLE_DISCOVERY_DATA_UPDATE";
  }
  DiscoveryFixture fixture;
  qtest::TraceCapture trace;
  fixture.engine.SetSourceEntry(ProviderTable::kNetSummary, false);
  fixture.engine.SetSourceEntry(ProviderTable::kRouter, false);
  fixture.AddNetwork("10.9.0.0", nullptr, 1);
  fixture.AddRouter("10.9.0.1", QAVS_ROUTER_ONLINE);
  EXPECT_TRUE(fixture.engine.Rows().empty());
  EXPECT_TRUE(trace.Has("SNMP Network application not yet initialized"));
  EXPECT_TRUE(trace.Has("SNMP Router application not yet initialized"));
  // A network of one slot gets no row.
  fixture.engine.SetSourceEntry(ProviderTable::kNetSummary, true);
  NetworkEntry* tiny = fixture.AddNetwork("10.9.1.0", "255.255.255.254");
  ASSERT_NE(tiny, nullptr);
  QAVS_UpdateNetworkInfoToDCH(fixture.block, tiny);
  EXPECT_TRUE(fixture.engine.Rows().empty());
}

TEST(NetworkRowsTest, EveryNetworkInChainOrder) {
  DiscoveryFixture fixture;
  fixture.AddNetwork("10.20.0.0", nullptr);
  fixture.AddNetwork("10.21.0.0", nullptr);
  fixture.AddNetwork("10.22.0.0", nullptr);
  fixture.engine.Clear();
  QAVS_UpdateNetworkInfoToDCH(fixture.block, nullptr);
  std::vector<std::string> rows = fixture.engine.RowTexts(ProviderTable::kNetSummary);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].substr(0, 6), "10.20;");
  EXPECT_EQ(rows[2].substr(0, 6), "10.22;");
}

// Attaches networks to a router as route discovery does.
void Attach(RouterEntry* router, std::initializer_list<NetworkEntry*> networks) {
  std::lock_guard<std::mutex> hold(router->EntryLock);
  for (NetworkEntry* network : networks) router->RouterNet[router->NetCount++] = network;
}

TEST(RouterRowsTest, RowsByStatusAndNetworks) {
  DiscoveryFixture fixture;
  NameTable::Get().Set("10.30.0.1", "core;1.example.org");
  fixture.engine.SetMibValue(Ip("10.30.0.1"), "1.3.6.1.2.1.1.1.0", {4, "Linux; kernel 6"});
  NetworkEntry* a = fixture.AddNetwork("10.2.0.0", "255.255.0.0");
  NetworkEntry* b = fixture.AddNetwork("10.3.0.0", "255.255.0.0");
  NetworkEntry* c = fixture.AddNetwork("10.4.0.0", "255.255.0.0");
  RouterEntry* core = fixture.AddRouter("10.30.0.1", QAVS_ROUTER_ONLINE);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(fixture.engine.RowTexts(ProviderTable::kRouter),
            std::vector<std::string>{"core,1;10.30.0.1;Linux, kernel 6;Passive;0; ;"});
  Attach(core, {a, b});
  fixture.engine.Clear();
  QAVS_UpdateRouterInfoToDCH(fixture.block, core);
  EXPECT_EQ(
      fixture.engine.RowTexts(ProviderTable::kRouter),
      std::vector<std::string>{"core,1;10.30.0.1;Linux, kernel 6;On-line;2;10.2.0.0, 10.3.0.0 ;"});

  RouterEntry* verify = fixture.AddRouter("10.31.0.1", QAVS_ROUTER_VERIFY);
  EXPECT_EQ(fixture.engine.RowTexts(ProviderTable::kRouter).back(),
            "10.31.0.1;10.31.0.1; ;Verify;0; ;");
  Attach(verify, {a, b, c});
  fixture.engine.Clear();
  QAVS_UpdateRouterInfoToDCH(fixture.block, verify);
  EXPECT_EQ(
      fixture.engine.RowTexts(ProviderTable::kRouter),
      std::vector<std::string>{"10.31.0.1;10.31.0.1; ;On-line;3;10.2.0.0, 10.3.0.0, 10.4.0.0 ;"});

  RouterEntry* single = fixture.AddRouter("10.32.0.1", QAVS_ROUTER_ONLINE);
  Attach(single, {a});
  fixture.AddRouter("10.32.0.1", QAVS_ROUTER_OFFLINE);
  EXPECT_EQ(fixture.engine.RowTexts(ProviderTable::kRouter).back(),
            "10.32.0.1;10.32.0.1; ;Off-line;1;10.2.0.0 ;");
  fixture.AddRouter("10.32.0.1", QAVS_ROUTER_ONLINE);
  EXPECT_EQ(fixture.engine.RowTexts(ProviderTable::kRouter).back(),
            "10.32.0.1;10.32.0.1; ;Passive;0;10.2.0.0 ;");

  fixture.engine.Clear();
  QAVS_UpdateRouterInfoToDCH(fixture.block, nullptr);
  EXPECT_EQ(fixture.engine.RowTexts(ProviderTable::kRouter).size(), 3u);
}

TEST(RouterRowsTest, PassiveRoutersHiddenBySetting) {
  // Read once per process, at the first router row: this case runs in a process of its
  // own (each case is its own test entry).
  QAV0_PutEnv("QAVP_SNMP_SHOW_PASSIVE_ROUTERS=N");
  DiscoveryFixture fixture;
  NetworkEntry* a = fixture.AddNetwork("10.2.0.0", "255.255.0.0");
  NetworkEntry* b = fixture.AddNetwork("10.3.0.0", "255.255.0.0");
  RouterEntry* passive = fixture.AddRouter("10.40.0.1", QAVS_ROUTER_ONLINE);
  EXPECT_TRUE(fixture.engine.RowTexts(ProviderTable::kRouter).empty());
  char buffer[QAVS_ROUTER_ROW_SIZE];
  {
    std::lock_guard<std::mutex> hold(passive->EntryLock);
    EXPECT_EQ(QAVS_FormatRouterInfoBuffer(passive, buffer), 0);
  }
  Attach(passive, {a, b});
  QAVS_UpdateRouterInfoToDCH(fixture.block, passive);
  EXPECT_EQ(fixture.engine.RowTexts(ProviderTable::kRouter),
            std::vector<std::string>{"10.40.0.1;10.40.0.1; ;On-line;2;10.2.0.0, 10.3.0.0 ;"});
}

// An engine whose one-variable request checks that no list lock is held while it waits
// for the device.
class LockCheckingEngine : public qavsnmp::testing::RecordingEngine {
 public:
  qavsnmp::MibValue RetrieveOneMIBvariable(int socket, uint32_t requestNumber, uint32_t agent,
                                           const std::string& community,
                                           const std::string& oid) override {
    NetworkConfigurationBlock* block = QAVS_GetNCB();
    if (block->RouterListLock.try_lock()) {
      block->RouterListLock.unlock();
      ++unlocked;
    }
    ++requests;
    lastCommunity = community;
    sockets.push_back(socket);
    numbers.push_back(requestNumber);
    return RecordingEngine::RetrieveOneMIBvariable(socket, requestNumber, agent, community, oid);
  }
  int requests = 0;
  int unlocked = 0;
  std::vector<int> sockets;
  std::vector<uint32_t> numbers;
  std::string lastCommunity;
};

TEST(RouterRowsTest, NewRouterIsDescribedOutsideTheListLockAndOnlyOnce) {
  QAV0_InitializeProductSpec("", 1);
  QAV0_UpdateProductSpec(DiscoveryFixture::kDiscoveryDataUpdateKeyword, "Y");
  LockCheckingEngine engine;
  QAVS_InitializeNCB(&engine);
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  block->NameLookup = &NameTable::Lookup;
  sockaddr_in address = qavsnmp::testing::Socket("10.50.0.1");
  EXPECT_NE(QAVS_UpdateDiscoveredRouter(&address, QAVS_ROUTER_VERIFY), nullptr);
  EXPECT_NE(QAVS_UpdateDiscoveredRouter(&address, QAVS_ROUTER_ONLINE), nullptr);
  EXPECT_EQ(engine.requests, 1);
  EXPECT_EQ(engine.unlocked, 1);
  EXPECT_EQ(engine.lastCommunity, "public");
  EXPECT_EQ(block->TotalRouters, 1);
  sockaddr_in loopback = qavsnmp::testing::Socket("127.0.0.1");
  sockaddr_in empty = qavsnmp::testing::Socket("0.0.0.0");
  EXPECT_EQ(QAVS_UpdateDiscoveredRouter(&loopback, QAVS_ROUTER_ONLINE), nullptr);
  EXPECT_EQ(QAVS_UpdateDiscoveredRouter(&empty, QAVS_ROUTER_ONLINE), nullptr);
  EXPECT_EQ(block->TotalRouters, 1);
  QAVS_ReleaseNCB();
}

TEST(RouterRowsTest, NetworkArraysGrowBySixteen) {
  DiscoveryFixture fixture;
  RouterEntry* router = fixture.AddRouter("10.60.0.1", QAVS_ROUTER_ONLINE);
  ASSERT_EQ(router->NetCapacity, 16);
  std::vector<NetworkEntry*> networks;
  for (int i = 0; i < 20; ++i) {
    std::string address = "10.61." + std::to_string(i) + ".0";
    networks.push_back(fixture.AddNetwork(address.c_str(), nullptr));
  }
  {
    std::lock_guard<std::mutex> hold(router->EntryLock);
    for (int i = 0; i < 16; ++i)
      router->RouterNet[router->NetCount++] = networks[static_cast<size_t>(i)];
    router->RouteMetric[15] = 7;
    ASSERT_TRUE(QAVS_AllocateRouterNetworkArray(router));
    EXPECT_EQ(router->NetCapacity, 32);
    EXPECT_EQ(router->RouterNet[15], networks[15]);
    EXPECT_EQ(router->RouteMetric[15], 7);
    EXPECT_EQ(router->RouterNet[16], nullptr);
  }
  fixture.engine.Clear();
  QAVS_UpdateRouterInfoToDCH(fixture.block, router);
  std::vector<std::string> rows = fixture.engine.RowTexts(ProviderTable::kRouter);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find(";On-line;16;10.61.0.0, 10.61.1.0,"), std::string::npos);
  EXPECT_NE(rows[0].find("10.61.15.0 ;"), std::string::npos);
}

}  // namespace
