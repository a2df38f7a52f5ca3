// The node checks against location brokers run by a second process on loopback.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "qbsmem/qbsdc.h"
#include "qfn/bss1.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"

using qtest::ChildProcess;

namespace {

constexpr int kSeconds = 30;

class NodeChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = qtest::FreeLoopbackPort(SOCK_DGRAM);
    const std::string port = std::to_string(port_);
    // The local check asks the broker at this node's address and the family's well-known
    // port: the brokers' port is made the well-known one.
    env_ = {"QRP_LLBLIST=ip.udp:127.0.0.1[" + port + "]", "QRP_GLBSITES=/nonexistent/glb_site.txt",
            // The timers' smallest values: a call to a broker that is gone gives up after the
            // shortest contact time.
            "QTR_TRANSPORT=ip.udp port:" + port +
                " unsupportedkeywords:y request:1 ping:1 work:1 shortcontact:1 contact:5 "
                "ip.pipe use:n ip6.pipe use:n ip6.udp use:n http:0 https:0"};
    // This process finds the brokers the same way, before its RPC layer reads settings.
    for (const std::string& setting : env_) ASSERT_EQ(0, BSS1_PutEnv(setting.c_str()));
  }
  std::unique_ptr<ChildProcess> StartBroker() {
    auto broker =
        std::make_unique<ChildProcess>(std::vector<std::string>{QRP_BROKER_PEER, "broker"}, env_);
    EXPECT_EQ("READY " + std::to_string(port_), broker->WaitFor("READY", kSeconds));
    return broker;
  }
  // Both checks where no broker answers: each waits out its contact time, so they run at
  // once.
  static void ExpectNoBroker() {
    auto global = std::async(std::launch::async, QBSDC_CheckGlobal);
    auto local = std::async(std::launch::async, QBSDC_CheckLocal);
    EXPECT_EQ(QBSDC_NO_BROKER, global.get());
    EXPECT_EQ(QBSDC_NO_BROKER, local.get());
  }
  uint16_t port_ = 0;
  std::vector<std::string> env_;
};

TEST_F(NodeChecks, BothChecksAnswerWhileTheBrokersRunAndNotOnceTheyAreGone) {
  auto broker = StartBroker();
  // Nobody registered the nil object: the brokers answer with their not-found status.
  EXPECT_EQ(QBSDC_DONE, QBSDC_CheckGlobal());
  EXPECT_EQ(QBSDC_DONE, QBSDC_CheckLocal());

  // With a server registered, the lookups find entries.
  ChildProcess server({QRP_BROKER_PEER, "server"}, env_);
  ASSERT_EQ("REGISTERED 00000000", server.WaitFor("REGISTERED", kSeconds));
  EXPECT_EQ(QBSDC_DONE, QBSDC_CheckGlobal());
  EXPECT_EQ(QBSDC_DONE, QBSDC_CheckLocal());

  broker.reset();
  ExpectNoBroker();
}

TEST_F(NodeChecks, NoBrokerAnswersWhenNoneWasStarted) { ExpectNoBroker(); }

}  // namespace
