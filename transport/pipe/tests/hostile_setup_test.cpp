// Peers that open connections to the pipe listener and say nothing: they may hold the
// identification exchange only for the set-up time, and one host only a few at once, so a
// legitimate pipe from another host is set up while they wait.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "own_network.h"
#include "pipe_client.h"
#include "qtest/child_process.h"

PIPE_TEST_OWN_NETWORK();

using namespace pipe_test;
using qtest::ChildProcess;
using Clock = std::chrono::steady_clock;

namespace {

// A connection from source to 127.0.0.1:port that sends nothing; -1 when refused.
int SilentConnection(const char* source, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  remote.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the peer closed the connection within the time.
bool ClosedWithin(int fd, double seconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (Clock::now() < deadline) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 100) > 0) {
      char byte;
      if (recv(fd, &byte, 1, 0) <= 0) return true;
    }
  }
  return false;
}

TEST(PipeHostileSetup, SilentPeersNeitherBlockNorHoldPipeSetUps) {
  ASSERT_TRUE(own_network()) << "no network namespace of its own (unshare --net)";
  ChildProcess echo({PIPE_ECHO, "1918", "60"}, {"QTR_PIPESETUPTIME=2", "QTR_PIPESETUPSPERPEER=4"});
  ASSERT_EQ(echo.ReadLine(), "ready 1918");
  // More silent connections from one host than the listener has set-up slots.
  std::vector<int> silent;
  for (int i = 0; i < 80; ++i) {
    int fd = SilentConnection("127.0.0.2", 1918);
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  usleep(300 * 1000);
  // A legitimate pipe from this host is set up and carries a message at once.
  auto start = Clock::now();
  auto target = address_of("ip.pipe:#127.0.0.1[1918]");
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Send(circuit, "ping", 4), QTR1_STC_OK);
  char buffer[64];
  uint32_t length = 0;
  QTR1_stc_t status = QTR1_STC_NOTREADY;
  while (status == QTR1_STC_NOTREADY && Clock::now() - start < std::chrono::seconds(5)) {
    length = sizeof buffer;
    status = QTR1_ReceiveOn(circuit, buffer, &length);
    if (status == QTR1_STC_NOTREADY) QTR1_Wait(circuit, 1, 1);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(status, QTR1_STC_OK);
  EXPECT_EQ(std::string(buffer, status == QTR1_STC_OK ? length : 0), "ping");
  EXPECT_LT(seconds, 1.0) << "the pipe waited for the silent peers";
  // Every silent connection is closed: at once past the host's share, after the set-up
  // time for the others.
  size_t closed = 0;
  for (int fd : silent) {
    closed += ClosedWithin(fd, 4.0);
    close(fd);
  }
  EXPECT_EQ(closed, silent.size());
  QTR1_Send(circuit, "quit", 4);
  QTR1_Drop(circuit);
}

}  // namespace
