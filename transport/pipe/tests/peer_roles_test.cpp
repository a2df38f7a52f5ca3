// The pipe setup against an independent peer written from the wire
// description: this process as originator (the peer answers role 6 on one
// channel) and as acceptor (the peer's type byte asks for two channels, so
// this process answers role 3 and opens the second channel with role 4).

#include <gtest/gtest.h>

#include "own_network.h"
#include "pipe_client.h"
#include "qtest/child_process.h"

PIPE_TEST_OWN_NETWORK();

using namespace pipe_test;
using qtest::ChildProcess;

namespace {

std::vector<std::string> peer(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"/usr/bin/python3", PIPE_PEER});
  return arguments;
}

TEST(PipePeerRoles, OriginatorGetsRoleSixAndOneChannel) {
  REQUIRE_OWN_NETWORK();
  ChildProcess acceptor(peer({"accept", "--port", "1918", "--messages", "2"}));
  ASSERT_EQ(acceptor.ReadLine(), "ready");
  PipeServer local(0);
  ASSERT_EQ(local.status(), QTR1_STC_OK);
  auto target = address_of("ip.pipe:#127.0.0.1[1918]");
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Send(circuit, "hello", 5), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Send(circuit, "again", 5), QTR1_STC_OK);
  EXPECT_EQ(acceptor.ReadLine(), "ok request role=1 type=8");
  for (const char* expected : {"hello", "again"}) {
    std::string message;
    ASSERT_EQ(receive_on(circuit, &message), QTR1_STC_OK);
    EXPECT_EQ(message, expected);
  }
  EXPECT_EQ(acceptor.ReadLine(), "ok echoed 2");
  EXPECT_EQ(acceptor.Finish(), 0);
  QTR1_Drop(circuit);
}

// One-channel pipes set up and ended in turn, each to a peer address of its own: each
// sends on its channel at once, while the thread that set the pipe up starts reading that
// channel, and the peer closes it right after its echoes, while this thread may still
// wait on it. Every round gets its echoes.
TEST(PipePeerRoles, OneChannelPipesStartedAndEndedInTurnCarryTheirMessages) {
  REQUIRE_OWN_NETWORK();
  PipeServer local(0);
  ASSERT_EQ(local.status(), QTR1_STC_OK);
  for (int round = 0; round < 8; ++round) {
    const std::string host = "127.0.0." + std::to_string(round + 2);
    SCOPED_TRACE("peer " + host);
    ChildProcess acceptor(peer({"accept", "--host", host, "--port", "1918", "--messages", "2"}));
    ASSERT_EQ(acceptor.ReadLine(), "ready");
    auto target = address_of("ip.pipe:#" + host + "[1918]");
    QTR1_ccb_t* circuit = nullptr;
    ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0),
              QTR1_STC_OK);
    ASSERT_EQ(QTR1_Send(circuit, "one", 3), QTR1_STC_OK);
    ASSERT_EQ(QTR1_Send(circuit, "two", 3), QTR1_STC_OK);
    for (const char* expected : {"one", "two"}) {
      std::string message;
      ASSERT_EQ(receive_on(circuit, &message), QTR1_STC_OK);
      EXPECT_EQ(message, expected);
    }
    EXPECT_EQ(acceptor.Finish(), 0);
    QTR1_Drop(circuit);
  }
}

TEST(PipePeerRoles, AcceptorAnswersRoleThreeAndOpensTheSecondChannel) {
  REQUIRE_OWN_NETWORK();
  PipeServer local(0);
  ASSERT_EQ(local.status(), QTR1_STC_OK);
  ASSERT_EQ(local.endpoint(), 6015u);
  ChildProcess originator(peer({"originate", "--port", "1918", "--connect", "6014", "--endpoint", "6015"}));
  ASSERT_EQ(originator.ReadLine(), "ready");
  EXPECT_EQ(originator.ReadLine(), "ok answered role=3");
  EXPECT_EQ(originator.ReadLine(), "ok second channel role=4");
  std::string message;
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_TRUE(local.receive(&message, &circuit));
  EXPECT_EQ(message, "ping");
  uint32_t source = 0;
  QTR1_ExtractEndpoint(circuit->address, circuit->address_length, &source);
  EXPECT_EQ(source, 1918u);
  ASSERT_EQ(QTR1_Send(circuit, "pong", 4), QTR1_STC_OK);
  EXPECT_EQ(originator.ReadLine(), "ok reply on the second channel");
  EXPECT_EQ(originator.Finish(), 0);
  QTR1_Drop(circuit);
}

TEST(PipePeerRoles, AnotherProcessCannotReplaceAnEstablishedPipe) {
  REQUIRE_OWN_NETWORK();
  PipeServer local(0);
  ASSERT_EQ(local.status(), QTR1_STC_OK);
  ChildProcess peer_process(peer({"duplicate", "--port", "1918", "--connect", "6014", "--endpoint", "6015"}));
  ASSERT_EQ(peer_process.ReadLine(), "ready");
  EXPECT_EQ(peer_process.ReadLine(), "ok first pipe");
  EXPECT_EQ(peer_process.ReadLine(), "ok other process refused");
  EXPECT_EQ(peer_process.ReadLine(), "ok same process replaced its pipe");
  for (const char* expected : {"one", "two", "three"}) {
    std::string message;
    ASSERT_TRUE(local.receive(&message)) << expected;
    EXPECT_EQ(message, expected);
  }
  EXPECT_EQ(peer_process.Finish(), 0);
}

}  // namespace
