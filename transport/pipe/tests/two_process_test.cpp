// Two processes talk over ip.pipe: a pipe is set up between them on
// demand, and ten thousand messages go there and back.

#include <gtest/gtest.h>

#include <cstring>

#include "own_network.h"
#include "pipe_client.h"
#include "qtest/child_process.h"

PIPE_TEST_OWN_NETWORK();

using namespace pipe_test;
using qtest::ChildProcess;

namespace {

// Sends `count` numbered messages of `size` bytes with at most `window`
// outstanding; returns how many came back intact and in order.
uint32_t exchange(QTR1_ccb_t* circuit, uint32_t count, uint32_t size, uint32_t window) {
  std::string message(size, 'm');
  uint32_t sent = 0, received = 0;
  char buffer[8192];
  while (received < count) {
    while (sent < count && sent - received < window) {
      memcpy(message.data(), &sent, sizeof sent);
      if (QTR1_Send(circuit, message.data(), size) != QTR1_STC_OK) return received;
      ++sent;
    }
    uint32_t length = sizeof buffer;
    QTR1_stc_t status = QTR1_ReceiveOn(circuit, buffer, &length);
    if (status == QTR1_STC_NOTREADY) {
      if (QTR1_Wait(circuit, 1, 10) != QTR1_STC_OK) return received;
      continue;
    }
    if (status != QTR1_STC_OK) return received;
    uint32_t number = 0;
    memcpy(&number, buffer, sizeof number);
    if (length != size || number != received) return received;
    ++received;
  }
  return received;
}

TEST(PipeTwoProcesses, TenThousandMessagesThereAndBack) {
  REQUIRE_OWN_NETWORK();
  ChildProcess echo({PIPE_ECHO, "1918", "30"});
  ASSERT_EQ(echo.ReadLine(), "ready 1918") << "the echo process binds the base port";
  auto target = address_of("ip.pipe:#127.0.0.1[1918]");
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0), QTR1_STC_OK);
  EXPECT_EQ(exchange(circuit, 10000, 64, 64), 10000u);
  EXPECT_EQ(exchange(circuit, 100, 4000, 8), 100u) << "packets near the 4096-byte limit";
  EXPECT_EQ(QTR1_Send(circuit, "quit", 4), QTR1_STC_OK);
  EXPECT_EQ(echo.Finish(), 0);
  QTR1_Drop(circuit);
}

TEST(PipeTwoProcesses, MessagesBeyondTheChannelBufferAreRefused) {
  REQUIRE_OWN_NETWORK();
  ChildProcess echo({PIPE_ECHO, "1918", "30"});
  ASSERT_EQ(echo.ReadLine(), "ready 1918");
  auto target = address_of("ip.pipe:#127.0.0.1[1918]");
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0), QTR1_STC_OK);
  std::string big(4091, 'x');
  EXPECT_EQ(QTR1_Send(circuit, big.data(), static_cast<uint32_t>(big.size())), QTR1_STC_BUFTOOLARGE);
  EXPECT_EQ(exchange(circuit, 3, 4090, 1), 3u) << "the pipe survives the refused message";
  QTR1_Send(circuit, "quit", 4);
  QTR1_Drop(circuit);
}

// Bursts many times longer than what one thread reads of a pipe in one round (the rest
// of a burst goes to another thread): every message arrives once, whole and in order, on
// both sides.
TEST(PipeTwoProcesses, LongBurstsArriveWholeAndInOrder) {
  REQUIRE_OWN_NETWORK();
  ChildProcess echo({PIPE_ECHO, "1918", "30"});
  ASSERT_EQ(echo.ReadLine(), "ready 1918");
  auto target = address_of("ip.pipe:#127.0.0.1[1918]");
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0),
            QTR1_STC_OK);
  const struct {
    uint32_t count, size, window;
  } bursts[] = {{6000, 16, 2000}, {600, 1024, 300}, {200, 4090, 100}};
  for (const auto& b : bursts)
    EXPECT_EQ(exchange(circuit, b.count, b.size, b.window), b.count) << b.size << "-byte messages";
  EXPECT_EQ(QTR1_Send(circuit, "quit", 4), QTR1_STC_OK);
  EXPECT_EQ(echo.Finish(), 0);
  QTR1_Drop(circuit);
}

}  // namespace
