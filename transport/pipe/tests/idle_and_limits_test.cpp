// The idle timer and the receive limit. The idle scan is driven by hand on a
// transport with the shortest idle setting, so no test waits for its period:
// a pipe without traffic is probed at the third scan (the peer then closes
// it) and torn down from the fourth on.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "own_network.h"
#include "pipe.h"
#include "pipe_client.h"
#include "qtest/child_process.h"

PIPE_TEST_OWN_NETWORK();

using namespace pipe_test;
using qtest::ChildProcess;

namespace {

uint32_t open_pipes(QTRP_family_t* family) {
  qth::pthread_mutex_lock(&family->mutex);
  uint32_t count = family->pipe_count - family->first_pipe;
  qth::pthread_mutex_unlock(&family->mutex);
  return count;
}

bool pipes_become(QTRP_family_t* family, uint32_t count) {
  for (int i = 0; i < 100; ++i) {
    if (open_pipes(family) == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Sends one message to the echo process and waits for it to come back.
bool round_trip(QTR1_ccb_t* circuit) {
  if (QTR1_Send(circuit, "ping", 4) != QTR1_STC_OK) return false;
  for (int i = 0; i < 10; ++i) {
    char buffer[16];
    uint32_t length = sizeof buffer;
    QTR1_stc_t status = QTR1_ReceiveOn(circuit, buffer, &length);
    if (status == QTR1_STC_OK) return length == 4;
    if (status != QTR1_STC_NOTREADY) return false;
    QTR1_Wait(circuit, 1, 1);
  }
  return false;
}

TEST(PipeIdle, ProbeAtTheThirdScanAndTeardownAfter) {
  REQUIRE_OWN_NETWORK();
  setenv("QTR_TRANSPORT", "ip.pipe idle:30", 1);
  ChildProcess echo({PIPE_ECHO, "1918", "30"});
  ASSERT_EQ(echo.ReadLine(), "ready 1918");
  auto target = address_of("ip.pipe:#127.0.0.1[1918]");
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0), QTR1_STC_OK);
  ASSERT_TRUE(round_trip(circuit));
  QTRP_family_t* family = qtrp::find_family(0x22);
  ASSERT_NE(family, nullptr);
  EXPECT_EQ(family->idle_period, 15u) << "idle 30 scans every 15 seconds";
  EXPECT_EQ(family->idle_threshold, 2);
  ASSERT_EQ(open_pipes(family), 1u);

  qtrp::idle_scan(family);
  qtrp::idle_scan(family);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(open_pipes(family), 1u) << "two idle scans leave the pipe alone";
  qtrp::idle_scan(family);
  EXPECT_TRUE(pipes_become(family, 0)) << "the probe half-closes; the peer ends the pipe";

  EXPECT_FALSE(round_trip(circuit)) << "the circuit's pipe is gone";
  QTR1_Drop(circuit);
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0), QTR1_STC_OK);
  ASSERT_TRUE(round_trip(circuit)) << "the next call makes a new pipe";
  ASSERT_EQ(open_pipes(family), 1u);
  qtrp::idle_scan(family);
  ASSERT_TRUE(round_trip(circuit)) << "traffic resets the idle count";
  qth::pthread_mutex_lock(&family->mutex);
  family->pipes[family->first_pipe]->idle = 3;
  qth::pthread_mutex_unlock(&family->mutex);
  qtrp::idle_scan(family);
  EXPECT_TRUE(pipes_become(family, 0)) << "past the threshold the pipe is torn down";
  QTR1_Send(circuit, "quit", 4);
  QTR1_Drop(circuit);
}

TEST(PipeLimits, AnEndpointQueuesAtMostTheLimitAndOneMore) {
  REQUIRE_OWN_NETWORK();
  setenv("QRPFP_RXLIMIT", "1025", 1);
  PipeServer idle(0);
  ASSERT_EQ(idle.status(), QTR1_STC_OK);
  auto target = address_of("ip.pipe:#127.0.0.1[" + std::to_string(idle.endpoint()) + "]");
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0), QTR1_STC_OK);
  // On a loopback pipe the sender hears what the receiving side did.
  for (int i = 0; i < 1026; ++i) ASSERT_EQ(QTR1_Send(circuit, "m", 1), QTR1_STC_OK) << i;
  EXPECT_EQ(QTR1_Send(circuit, "m", 1), QTR1_STC_RECEIVELIMITEXCEEDED);
  auto unbound = address_of("ip.pipe:#127.0.0.1[6100]");
  QTR1_ccb_t* nowhere = nullptr;
  ASSERT_EQ(QTR1_Call(&nowhere, unbound.data(), static_cast<uint32_t>(unbound.size()), 0), QTR1_STC_OK);
  EXPECT_EQ(QTR1_Send(nowhere, "m", 1), QTR1_STC_ENDPOINTNOTBOUND);
  uint32_t received = 0;
  std::string message;
  while (idle.receive(&message, nullptr, 2)) ++received;
  EXPECT_EQ(received, 1026u);
  QTR1_Drop(nowhere);
  QTR1_Drop(circuit);
}

}  // namespace
