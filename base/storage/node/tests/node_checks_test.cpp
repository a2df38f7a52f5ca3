// The node checks against location brokers run by a second process on loopback, and the
// host name against what the system reports.
#include <gtest/gtest.h>

#include <cstdio>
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
    env_ = {"QRP_LLBLIST=ip.udp:127.0.0.1[" + std::to_string(port_) + "]",
            "QRP_GLBSITES=/nonexistent/glb_site.txt"};
    // This process finds the brokers the same way, before its RPC layer reads settings.
    for (const std::string& setting : env_) ASSERT_EQ(0, BSS1_PutEnv(setting.c_str()));
  }
  std::unique_ptr<ChildProcess> StartBroker() {
    auto broker = std::make_unique<ChildProcess>(
        std::vector<std::string>{QRP_BROKER_PEER, "broker"}, env_);
    EXPECT_EQ("READY " + std::to_string(port_), broker->WaitFor("READY", kSeconds));
    return broker;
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
  EXPECT_EQ(QBSDC_NO_BROKER, QBSDC_CheckGlobal());
  EXPECT_EQ(QBSDC_NO_BROKER, QBSDC_CheckLocal());
}

TEST_F(NodeChecks, NoBrokerAnswersWhenNoneWasStarted) {
  EXPECT_EQ(QBSDC_NO_BROKER, QBSDC_CheckGlobal());
  EXPECT_EQ(QBSDC_NO_BROKER, QBSDC_CheckLocal());
}

std::string SystemNodeName() {
  FILE* pipe = popen("uname -n", "r");
  if (!pipe) return "";
  char line[512] = {};
  std::string name = fgets(line, sizeof line, pipe) ? line : "";
  pclose(pipe);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

TEST(HostName, IsWhatTheSystemCallsThisNodeAndNeedsRoomForItsEnd) {
  const std::string expected = SystemNodeName();
  ASSERT_FALSE(expected.empty()) << "uname -n printed nothing: is coreutils installed?";
  char buffer[300];
  uint32_t length = 99;
  ASSERT_EQ(QBSDC_DONE, QBSDC_GetHostName(buffer, sizeof buffer, &length));
  EXPECT_EQ(expected, std::string(buffer));
  EXPECT_EQ(expected.size(), length);

  std::vector<char> exact(expected.size() + 1, 'x');
  EXPECT_EQ(QBSDC_BUFFER_TOO_SMALL,
            QBSDC_GetHostName(exact.data(), static_cast<uint32_t>(expected.size()), &length));
  EXPECT_EQ(0u, length);
  EXPECT_EQ('x', exact[expected.size()]);  // nothing written past the buffer given
  ASSERT_EQ(QBSDC_DONE,
            QBSDC_GetHostName(exact.data(), static_cast<uint32_t>(exact.size()), &length));
  EXPECT_EQ(expected, std::string(exact.data()));
}

}  // namespace
