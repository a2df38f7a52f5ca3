// A console command that runs longer than 15 s: its client hears "99 " every 15 s. The
// port's clock is moved on instead of waiting for it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "console_port_fixture.h"

namespace {

using std::chrono::seconds;

// Time enough for the port to go round its wait a few times.
constexpr int kQuietMs = 600;
constexpr int kReplyMs = 5000;

TEST(ConsoleStatus, ARunningCommandsClientHearsItsStatusEvery15Seconds) {
  QAV0_PutEnv(
      ("QAVP_DPCONSOLE_PORT=" + std::to_string(consoletest::FreeUdpPort() - QAVP_DP_FILE)).c_str());
  consoletest::ConsolePort console;
  ASSERT_TRUE(console.Start());
  console.server().Answer(0, true);
  consoletest::Client client;
  auto begin = console.Now();
  ASSERT_TRUE(client.Send("IMPORT big.mdl", console.port()));
  ASSERT_TRUE(console.server().WaitForCommands(1, 5000));
  console.MoveClockOn(seconds(14));
  EXPECT_EQ(client.Receive(kQuietMs), "(none)") << "nothing before 15 s";
  console.MoveClockOn(seconds(1));
  EXPECT_EQ(client.Receive(kReplyMs), "99 ");
  EXPECT_GE(console.Now() - begin, seconds(15));
  auto first = console.Now();
  console.MoveClockOn(seconds(14));
  EXPECT_EQ(client.Receive(kQuietMs), "(none)") << "nothing again before 15 s more";
  console.MoveClockOn(seconds(1));
  EXPECT_EQ(client.Receive(kReplyMs), "99 ") << "and again 15 s later";
  EXPECT_GE(console.Now() - first, seconds(15));
  console.server().Release();
}

}  // namespace
