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
#include "qtest/peer_on_free_port.h"

using qtest::ChildProcess;

namespace {

// How long to wait for each line of a peer: the calls run with the short
// timers, but one lookup may take several of them.
constexpr int kSeconds = 30;

class BrokerPeers : public ::testing::Test {
 protected:
  // The broker host on a port drawn free; another process may take it before the broker
  // binds it, and the broker, which then fails, is started on another.
  std::unique_ptr<ChildProcess> StartBrokers() {
    return qtest::StartOnFreePorts(1, SOCK_DGRAM, [&](const std::vector<uint16_t>& ports) {
      port_ = ports[0];
      env_ = {"QRP_LLBLIST=ip.udp:127.0.0.1[" + std::to_string(port_) + "]",
              "QRP_GLBSITES=/nonexistent/glb_site.txt"};
      return RestartBrokers();
    });
  }
  // The broker host again on its port; null when it does not serve there.
  std::unique_ptr<ChildProcess> RestartBrokers() {
    auto broker =
        std::make_unique<ChildProcess>(std::vector<std::string>{QRP_BROKER_PEER, "broker"}, env_);
    if (broker->WaitFor("READY", kSeconds) != "READY " + std::to_string(port_)) broker.reset();
    return broker;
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
  std::unique_ptr<ChildProcess> broker = StartBrokers();
  ASSERT_NE(broker, nullptr) << "the broker host found no free port";

  ChildProcess server({QRP_BROKER_PEER, "server"}, env_);
  std::string listening = server.WaitFor("LISTENING", kSeconds);
  ASSERT_FALSE(listening.empty());
  const std::string server_port = listening.substr(strlen("LISTENING "));
  ASSERT_EQ("REGISTERED 00000000", server.WaitFor("REGISTERED", kSeconds));

  const std::string found = "FOUND 1 " + server_port + " ALIVE 00000000";
  EXPECT_EQ(found, Client());

  // A restarted broker host knows nothing until the server registers again.
  broker.reset();
  broker = RestartBrokers();
  ASSERT_NE(broker, nullptr) << "the broker host did not serve on its port again";
  EXPECT_EQ("nothing found", Client());

  server.Signal(SIGUSR1);
  ASSERT_EQ("REGISTERED 00000000", server.WaitFor("REGISTERED", 60));
  EXPECT_EQ(found, Client());
}

}  // namespace
