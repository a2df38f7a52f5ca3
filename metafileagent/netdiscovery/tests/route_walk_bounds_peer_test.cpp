// The route-table walk against the scripted SNMP agent double set to break its tables:
// an agent that answers a row with the same row ends the router's walk at once, and one
// whose interface table never ends is walked up to its bound. The program runs without the pause
// between route windows.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "discovery_fixture.h"
#include "qavsnmp/discovery_tasks.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"
#include "router_tasks.h"
#include "snmp_engine.h"
#include "xdpudp/storage.h"

namespace {

using qavsnmp::testing::DiscoveryFixture;
using qavsnmp::testing::Ip;
using qavsnmp::testing::SnmpEngine;

constexpr const char* kAgent = "127.0.0.5";

std::string Double() {
  const char* source = std::getenv("QUENDAL_SOURCE_DIR");
  return std::string(source != nullptr ? source : ".") + "/tests/peers/snmp_agent/snmp_agent.py";
}

class BrokenTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QAV0_PutEnv(("QAV_WORK_PATH=" + qtest::FreshDirectory("routewalk-bounds") + "/").c_str());
    fixture_ = std::make_unique<DiscoveryFixture>();
    ASSERT_NE(fixture_->block, nullptr);
    fixture_->block->pDPAB = &engine_;
    fixture_->AddNetwork("127.0.0.0", "255.0.0.0");
    router_ = fixture_->AddRouter(kAgent, QAVS_ROUTER_VERIFY);
    ASSERT_NE(router_, nullptr);
    router_->Unconfirmed = 0;
    fixture_->block->SNMProuterTaskActive = 1;
  }
  void TearDown() override {
    if (agent_ != nullptr) agent_->Finish(2, SIGTERM);
    fixture_.reset();
  }
  void StartDouble(const char* mode) {
    agent_ = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", Double(), "--mode", mode, "--address", kAgent, "--port", "0"});
    std::string ready = agent_->WaitFor("ready ", 20);
    ASSERT_NE(ready, "") << "the double needs python3-pysnmp4: " << agent_->seen();
    engine_.SetPort(Ip(kAgent), static_cast<uint16_t>(std::stoi(ready.substr(6))));
  }

  SnmpEngine engine_;
  std::unique_ptr<DiscoveryFixture> fixture_;
  std::unique_ptr<qtest::ChildProcess> agent_;
  RouterEntry* router_ = nullptr;
};

TEST_F(BrokenTableTest, AnAgentAnsweringTheSameRowEndsTheWalkAtOnce) {
  StartDouble("table-same");
  qtest::TraceCapture trace("ERROR");
  qavsnmp::SnmpSession session;
  EXPECT_EQ(qavsnmp::WalkRouter(fixture_->block, router_, session, qavsnmp::RouteWalkPacing()), 0);
  // The first row with its index and type, then the same row again: five exchanges.
  EXPECT_EQ(engine_.Exchanges(), 5);
  EXPECT_TRUE(trace.Has("not a later row"));
  EXPECT_EQ(fixture_->block->TotalNet, 1);
}

TEST_F(BrokenTableTest, AnEndlessInterfaceTableIsWalkedUpToItsBound) {
  StartDouble("table-endless");
  qtest::TraceCapture trace("ERROR");
  // The route table never ends either; the walk is stopped once it is in it (the bound of
  // 10,000 routes is met in the route walk test over the table engine).
  std::thread stopper([&] {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (trace.Count("interfaces; the rest are ignored") == 0 &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Past the second's pause between the tables, into the route walk.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    fixture_->block->SNMProuterTaskActive = 0;
  });
  qavsnmp::SnmpSession session;
  int routes = qavsnmp::WalkRouter(fixture_->block, router_, session, qavsnmp::RouteWalkPacing());
  stopper.join();
  EXPECT_EQ(trace.Count("interfaces; the rest are ignored"), 1);
  EXPECT_GT(routes, 0);
  // 512 interfaces of three exchanges, then routes of five.
  EXPECT_GE(engine_.Exchanges(), 512 * 3 + routes * 5);
  uint32_t address = Ip("192.0.2.0");
  EXPECT_NE(QAVS_LocateKnownNetwork(&address), nullptr);
}

}  // namespace
