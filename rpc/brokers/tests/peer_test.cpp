// Three processes that find each other only through the brokers: a broker
// host, a server that registers, and clients that look the server up at the
// global broker (found through the local one). The broker host restarts; once
// the server registers again, lookups succeed again.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"

using qtest::ChildProcess;

namespace {

// How long to wait for each line of a peer: the calls run with the short
// timers, but one lookup may take several of them.
constexpr int kSeconds = 30;

class BrokerPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = qtest::FreeLoopbackPort(SOCK_DGRAM);
    env_ = {"QRP_LLBLIST=ip.udp:127.0.0.1[" + std::to_string(port_) + "]",
            "QRP_GLBSITES=/nonexistent/glb_site.txt"};
  }
  // One client run: what it found and whether the server answered.
  std::string Client() {
    ChildProcess client({QRP_BROKER_PEER, "client"}, env_);
    std::string line = client.ReadLine(kSeconds);
    if (line.rfind("FOUND", 0) != 0) return "nothing found";
    std::string alive = client.WaitFor("ALIVE", kSeconds);
    return line + " " + alive;
  }
  uint16_t port_ = 0;
  std::vector<std::string> env_;
};

TEST_F(BrokerPeers, ServerIsFoundThroughTheBrokersAndAgainAfterTheirRestart) {
  auto broker = std::make_unique<ChildProcess>(std::vector<std::string>{QRP_BROKER_PEER, "broker"}, env_);
  ASSERT_EQ("READY " + std::to_string(port_), broker->WaitFor("READY", kSeconds));

  ChildProcess server({QRP_BROKER_PEER, "server"}, env_);
  std::string listening = server.WaitFor("LISTENING", kSeconds);
  ASSERT_FALSE(listening.empty());
  const std::string server_port = listening.substr(strlen("LISTENING "));
  ASSERT_EQ("REGISTERED 00000000", server.WaitFor("REGISTERED", kSeconds));

  const std::string found = "FOUND 1 " + server_port + " ALIVE 00000000";
  EXPECT_EQ(found, Client());

  // A restarted broker host knows nothing until the server registers again.
  broker.reset();
  broker = std::make_unique<ChildProcess>(std::vector<std::string>{QRP_BROKER_PEER, "broker"}, env_);
  ASSERT_EQ("READY " + std::to_string(port_), broker->WaitFor("READY", kSeconds));
  EXPECT_EQ("nothing found", Client());

  server.Signal(SIGUSR1);
  ASSERT_EQ("REGISTERED 00000000", server.WaitFor("REGISTERED", 60));
  EXPECT_EQ(found, Client());
}

}  // namespace
