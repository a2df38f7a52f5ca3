// A console command that runs longer than 15 s: its client hears "99 " every 15 s.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "console_port_fixture.h"

namespace {

TEST(ConsoleStatus, ARunningCommandsClientHearsItsStatusEvery15Seconds) {
  QAV0_PutEnv(
      ("QAVP_DPCONSOLE_PORT=" + std::to_string(consoletest::FreeUdpPort() - QAVP_DP_FILE)).c_str());
  consoletest::ConsolePort console;
  ASSERT_TRUE(console.Start());
  console.server().Answer(0, true);
  consoletest::Client client;
  auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.Send("IMPORT big.mdl", console.port()));
  ASSERT_TRUE(console.server().WaitForCommands(1, 5000));
  EXPECT_EQ(client.Receive(14000), "(none)") << "nothing before 15 s";
  EXPECT_EQ(client.Receive(4000), "99 ");
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::seconds(15));
  EXPECT_EQ(client.Receive(17000), "99 ") << "and again 15 s later";
  console.server().Release();
}

}  // namespace
