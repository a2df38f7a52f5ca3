// The router task's schedule on the manual clock, in a namespace of its own (its RIP
// broadcast and listening stay there): the start message, router rows and the router
// file at the first pass, the first route-table walk, the liveness scan after the fourth
// pass, and a stop that ends the task.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "discovery_fixture.h"
#include "qavsnmp/discovery_tasks.h"
#include "qtest/network_namespace.h"
#include "qtest/test_directory.h"
#include "router_tasks.h"
#include "task_doubles.h"
#include "xdpudp/storage.h"

namespace {

using qavsnmp::MibValue;
using qavsnmp::ProviderTable;
using qavsnmp::testing::DiscoveryFixture;
using qavsnmp::testing::FakeHosts;
using qavsnmp::testing::Ip;
using qavsnmp::testing::ManualClock;

// One router whose route table holds one route, 10.9.0.0/16 through interface 1.
class OneRouteEngine : public qavsnmp::testing::RecordingEngine {
 public:
  MibValue RetrieveOneMIBvariable(int, uint32_t, uint32_t agent, const std::string&,
                                  const std::string& oid) override {
    if (agent != Ip("10.1.0.1")) return {};
    auto address = [](const char* dotted) {
      uint32_t value = Ip(dotted);
      return MibValue{0x40, std::string(reinterpret_cast<const char*>(&value), 4)};
    };
    if (oid == std::string(qavsnmp::kIfIndex) + ".1") return {0x02, "\x01"};
    if (oid == std::string(qavsnmp::kIfType) + ".1") return {0x02, "\x06"};
    if (oid == std::string(qavsnmp::kIpRouteDest) + ".10.9.0.0") return address("10.9.0.0");
    if (oid == std::string(qavsnmp::kIpRouteMask) + ".10.9.0.0") return address("255.255.0.0");
    if (oid == std::string(qavsnmp::kIpRouteIfIndex) + ".10.9.0.0") return {0x02, "\x01"};
    if (oid == std::string(qavsnmp::kIpRouteNextHop) + ".10.9.0.0") return address("0.0.0.0");
    return {};
  }
  std::string RetrieveNextInstance(uint32_t agent, const std::string&, const std::string& base,
                                   const std::string& instance) override {
    if (agent != Ip("10.1.0.1") || !instance.empty()) return "";
    if (base == qavsnmp::kIfIndex) return ".1";
    if (base == qavsnmp::kIpRouteDest) return ".10.9.0.0";
    return "";
  }
};

TEST(RouterTask, ScheduleOfTheFirstPassesAndTheStop) {
  qtest::NetworkNamespace ns("rtk");
  ASSERT_TRUE(ns.ok()) << ns.error();
  ASSERT_TRUE(ns.Run("ip link set lo up"));
  std::string work = qtest::FreshDirectory("router-task") + "/";
  QAV0_PutEnv(("QAV_WORK_PATH=" + work).c_str());
  OneRouteEngine engine;
  ManualClock clock;
  DiscoveryFixture fixture;
  ASSERT_NE(fixture.block, nullptr);
  fixture.block->pDPAB = &engine;
  fixture.block->pClock = &clock;
  fixture.block->NodeCheck = &FakeHosts::Check;
  FakeHosts::Get().Reset();
  fixture.AddNetwork("10.1.0.0", "255.255.255.0");
  RouterEntry* router = fixture.AddRouter("10.1.0.1", QAVS_ROUTER_VERIFY);
  ASSERT_NE(router, nullptr);
  router->Unconfirmed = 0;
  RouterEntry* other = fixture.AddRouter("10.1.0.2", QAVS_ROUTER_OFFLINE);
  // Unconfirmed, so not walked: it stays in status 2 and is never pinged.
  RouterEntry* verify = fixture.AddRouter("10.1.0.3", QAVS_ROUTER_VERIFY);
  FakeHosts::Get().Answer(Ip("10.1.0.2"));
  engine.Clear();

  // Six passes of the task, and the walk's two pauses (after the interface table and
  // after the router), which it takes while the task listens.
  clock.OnSleep([&](int64_t) {
    if (clock.Sleeps() == 8) fixture.block->NetworkShutdown = 1;
  });
  std::future<void> task;
  {
    qtest::EnterNetworkNamespace inside(ns);
    ASSERT_TRUE(inside.entered());
    task = std::async(std::launch::async, [&] { QAVS_DiscoverRouterTask(fixture.block); });
  }
  // Two listening passes (at the start and at the first check), each a fraction of a
  // second on the test's clock.
  ASSERT_EQ(task.wait_for(std::chrono::seconds(30)), std::future_status::ready);

  bool started = false;
  for (const auto& [number, insert] : engine.LogMessages()) started = started || number == 104;
  EXPECT_TRUE(started);
  // The first pass reports both routers and writes the router file.
  EXPECT_GE(engine.RowTexts(ProviderTable::kRouter).size(), 2u);
  std::ifstream file(work + "QAVSRTMP");
  EXPECT_TRUE(file.good());
  // The walk of the first check found the route and put the walked router on line; the
  // scan after the fourth pass put the pinging router on line and left the one in
  // status 2 alone.
  uint32_t remote = Ip("10.9.0.0");
  EXPECT_NE(QAVS_LocateKnownNetwork(&remote), nullptr);
  EXPECT_EQ(other->RouterStatus, QAVS_ROUTER_ONLINE);
  EXPECT_EQ(router->RouterStatus, QAVS_ROUTER_OFFLINE) << "walked, then no answer to the scan";
  EXPECT_EQ(verify->RouterStatus, QAVS_ROUTER_VERIFY);
  for (const auto& call : FakeHosts::Get().Calls()) EXPECT_NE(call.host, Ip("10.1.0.3"));
  EXPECT_EQ(fixture.block->SNMProuterTaskActive.load(), 0);
  EXPECT_EQ(clock.Sleeps(), 8);
  EXPECT_TRUE(qavsnmp::WaitForDiscoveryThreads(fixture.block, std::chrono::seconds(10)));
  FakeHosts::Get().Reset();
}

// The provider's stop ends the liveness scan's SNMP request without an answer (the value
// is marked stopped): the router keeps its status, and no row says it went off line.
TEST(RouterTask, AScanTheStopCutShortChangesNoStatus) {
  class StoppedEngine : public qavsnmp::testing::RecordingEngine {
   public:
    MibValue RetrieveOneMIBvariable(int, uint32_t, uint32_t, const std::string&,
                                    const std::string&) override {
      MibValue value;
      value.stopped = true;
      return value;
    }
  } engine;
  DiscoveryFixture fixture;
  ASSERT_NE(fixture.block, nullptr);
  fixture.block->pDPAB = &engine;
  fixture.block->NodeCheck = &FakeHosts::Check;
  FakeHosts::Get().Reset();  // the ping gets no answer
  fixture.AddNetwork("10.1.0.0", "255.255.255.0");
  RouterEntry* router = fixture.AddRouter("10.1.0.1", QAVS_ROUTER_ONLINE);
  ASSERT_NE(router, nullptr);
  engine.Clear();
  qavsnmp::SnmpSession session;
  qavsnmp::ScanRouterLiveness(fixture.block, session);
  EXPECT_EQ(router->RouterStatus, QAVS_ROUTER_ONLINE);
  EXPECT_TRUE(engine.RowTexts(ProviderTable::kRouter).empty());
  fixture.block->pDPAB = &fixture.engine;
}

}  // namespace
