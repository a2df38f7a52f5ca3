// A thread that waits on a pipe circuit polls the pipe's channel itself. Its wait still
// lasts the time-out it was given when nothing comes; a message for another circuit that
// its own receive pass reads goes to that circuit; and two threads waiting on two circuits
// of one pipe each get their own reply, whichever of them read it. A listen on pipe
// endpoints, which waits so too, ends at once when its server is cancelled. A listen on a
// datagram socket and pipe endpoints at once waits in its thread on the socket while the
// pipe waits beside it: a datagram, a pipe message and a cancel each end it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "own_network.h"
#include "pipe_client.h"
#include "qtest/child_process.h"

PIPE_TEST_OWN_NETWORK();

using namespace pipe_test;
using qtest::ChildProcess;
using Clock = std::chrono::steady_clock;

namespace {

class PolledWait : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_OWN_NETWORK();
    ASSERT_EQ(echo_.ReadLine(), "ready 1918");
    first_ = call();
    second_ = call();
    ASSERT_NE(first_, nullptr);
    ASSERT_NE(second_, nullptr);
  }
  void TearDown() override {
    for (QTR1_ccb_t* circuit : {first_, second_}) {
      if (circuit == nullptr) continue;
      QTR1_Abandon(circuit);
      QTR1_Drop(circuit);
    }
  }

  static QTR1_ccb_t* call() {
    auto target = address_of("ip.pipe:#127.0.0.1[1918]");
    QTR1_ccb_t* circuit = nullptr;
    EXPECT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0),
              QTR1_STC_OK);
    return circuit;
  }

  static void send(QTR1_ccb_t* circuit, const std::string& text) {
    ASSERT_EQ(QTR1_Send(circuit, text.data(), static_cast<uint32_t>(text.size())), QTR1_STC_OK);
  }

  ChildProcess echo_{{PIPE_ECHO, "1918", "30"}};
  QTR1_ccb_t* first_ = nullptr;
  QTR1_ccb_t* second_ = nullptr;
};

TEST_F(PolledWait, WaitWithNothingComingLastsItsTimeOut) {
  send(first_, "ping");
  std::string reply;
  ASSERT_EQ(receive_on(first_, &reply), QTR1_STC_OK) << "the pipe is established";
  char buffer[64];
  uint32_t length = sizeof buffer;
  ASSERT_EQ(QTR1_ReceiveOn(first_, buffer, &length), QTR1_STC_NOTREADY) << "nothing is queued";
  const auto start = Clock::now();
  EXPECT_EQ(QTR1_Wait(first_, 1, 1), QTR1_STC_NOTREADY);
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 3.0);
}

TEST_F(PolledWait, ReplyForAnotherCircuitGoesToIt) {
  send(first_, "warm-up");
  std::string reply;
  ASSERT_EQ(receive_on(first_, &reply), QTR1_STC_OK);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    // The second circuit's echo arrives while this thread waits on the first.
    send(second_, "for the second " + std::to_string(round));
    const auto start = Clock::now();
    QTR1_Wait(first_, 1, 1);
    send(first_, "for the first " + std::to_string(round));
    ASSERT_EQ(receive_on(first_, &reply), QTR1_STC_OK);
    EXPECT_EQ(reply, "for the first " + std::to_string(round));
    ASSERT_EQ(receive_on(second_, &reply), QTR1_STC_OK);
    EXPECT_EQ(reply, "for the second " + std::to_string(round));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  }
}

TEST_F(PolledWait, TwoWaitersOnOnePipeEachGetTheirReply) {
  auto exchange = [](QTR1_ccb_t* circuit, const std::string& name, int* good) {
    for (int round = 0; round < 300; ++round) {
      const std::string text = name + std::to_string(round);
      if (QTR1_Send(circuit, text.data(), static_cast<uint32_t>(text.size())) != QTR1_STC_OK)
        return;
      std::string reply;
      if (receive_on(circuit, &reply, 5) != QTR1_STC_OK || reply != text) return;
      ++*good;
    }
  };
  int first = 0, second = 0;
  std::thread other([&] { exchange(second_, "second ", &second); });
  exchange(first_, "first ", &first);
  other.join();
  EXPECT_EQ(first, 300);
  EXPECT_EQ(second, 300);
}

// Listens on the server until a cancel 300 ms from now ends a listen: the seconds that
// took, with the status the last listen ended with.
double SecondsUntilCancelled(PipeServer& server, QTR1_stc_t* status) {
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QTR1_ServerCancel(server.server());
  });
  const auto start = Clock::now();
  *status = QTR1_STC_OK;
  // A pass may come back at once with what the new binding announces; then it waits.
  while (*status == QTR1_STC_OK && Clock::now() - start < std::chrono::seconds(5)) {
    uint32_t count = 0;
    QTR1_event_t* events = nullptr;
    *status = QTR1_ServerListen(server.server(), 0, &count, &events, 0);
  }
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  canceller.join();
  return waited;
}

TEST(PolledListen, CancelEndsAListenThatWaitsForever) {
  REQUIRE_OWN_NETWORK();
  PipeServer server(0);
  ASSERT_EQ(server.status(), QTR1_STC_OK);
  QTR1_stc_t status = QTR1_STC_OK;
  const double waited = SecondsUntilCancelled(server, &status);
  EXPECT_EQ(status, QTR1_STC_OPERATIONCANCELLED);
  EXPECT_GE(waited, 0.25);
  EXPECT_LT(waited, 2.0) << "the cancel reaches the waiting thread";
}

TEST(PolledListen, ASocketAndAPipeListenedOnTogetherEachEndTheWait) {
  REQUIRE_OWN_NETWORK();
  PipeServer server(0);
  ASSERT_EQ(server.status(), QTR1_STC_OK);
  uint8_t bound[128];
  uint32_t length = sizeof bound;
  ASSERT_EQ(QTR1_ServerBind(server.server(), 0x02, 0, nullptr, bound, &length), QTR1_STC_OK);
  uint32_t udp_port = 0;
  ASSERT_EQ(QTR1_ExtractEndpoint(bound, length, &udp_port), QTR1_STC_OK);
  const int datagrams = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(datagrams, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(udp_port));
  auto target = address_of("ip.pipe:#127.0.0.1[" + std::to_string(server.endpoint()) + "]");
  QTR1_ccb_t* pipe = nullptr;
  ASSERT_EQ(QTR1_Call(&pipe, target.data(), static_cast<uint32_t>(target.size()), 0), QTR1_STC_OK);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Each arrives while the listen already waits.
    for (const std::string text :
         {"datagram " + std::to_string(round), "piped " + std::to_string(round)}) {
      std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (text.rfind("datagram", 0) == 0)
          sendto(datagrams, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to);
        else
          QTR1_Send(pipe, text.data(), static_cast<uint32_t>(text.size()));
      });
      const auto start = Clock::now();
      std::string message;
      const bool received = server.receive(&message, nullptr, 10);
      sender.join();
      ASSERT_TRUE(received);
      EXPECT_EQ(message, text);
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    }
  }
  QTR1_stc_t status = QTR1_STC_OK;
  const double waited = SecondsUntilCancelled(server, &status);
  EXPECT_EQ(status, QTR1_STC_OPERATIONCANCELLED);
  EXPECT_LT(waited, 2.0) << "the cancel reaches the thread waiting on the socket";
  QTR1_Abandon(pipe);
  QTR1_Drop(pipe);
  close(datagrams);
}

}  // namespace
