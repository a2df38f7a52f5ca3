// Processes over sna.pipe: the pipe echo program serves on the stand-in's conversations; a
// pipe client here sends packets of 64 bytes, 1 KB and 4 KB and reads the echoes, and pipe
// clients in processes of their own call it, many at once, or are killed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtr/qtr.h"
#include "test_environment.h"

namespace {

using namespace std::chrono_literals;

// Both processes share the stand-in's directory and units; each names its own alias.
std::vector<std::string> Environment(const char* alias) {
  return appc_test::SnaPipeSettings(QTRAPPC_LIB_DIR, appc_test::TestRoot() + "/sna", alias,
                                    "sna.pipe");
}

const bool environment_ready = [] {
  const std::string dir = appc_test::TestRoot() + "/sna";
  appc_test::UseStack(dir,
                      "PARENT NETA.LUP\nCHILD NETA.LUC\nSERVER2 NETA.LUS2\nSERVER3 NETA.LUS3\n"
                      "KILLED NETA.LUK\nC1 NETA.LU1\nC2 NETA.LU2\nC3 NETA.LU3\nC4 NETA.LU4\n"
                      "C5 NETA.LU5\n");
  appc_test::Apply(Environment("PARENT"));
  return true;
}();

std::vector<uint8_t> AddressOf(const std::string& text) {
  std::vector<uint8_t> address(128);
  uint32_t length = static_cast<uint32_t>(address.size());
  EXPECT_EQ(QTR1_StringToAddress(0, text.data(), static_cast<uint32_t>(text.size()), 0,
                                 address.data(), &length),
            QTR1_STC_OK)
      << text;
  address.resize(length);
  return address;
}

// Sends count messages of size bytes one at a time; how many came back intact.
uint32_t Exchange(QTR1_ccb_t* circuit, uint32_t count, uint32_t size) {
  std::string message(size, 'm');
  char buffer[8192];
  for (uint32_t sent = 0; sent < count; ++sent) {
    memcpy(message.data(), &sent, sizeof sent);
    if (QTR1_Send(circuit, message.data(), size) != QTR1_STC_OK) return sent;
    QTR1_stc_t status = QTR1_STC_NOTREADY;
    uint32_t length = 0;
    for (int wait = 0; wait < 20 && status == QTR1_STC_NOTREADY; ++wait) {
      length = sizeof buffer;
      status = QTR1_ReceiveOn(circuit, buffer, &length);
      if (status == QTR1_STC_NOTREADY && QTR1_Wait(circuit, 1, 10) != QTR1_STC_OK) return sent;
    }
    uint32_t number = 0;
    memcpy(&number, buffer, sizeof number);
    if (status != QTR1_STC_OK || length != size || number != sent) return sent;
  }
  return count;
}

TEST(SnaPipe, EchoAcrossTwoProcesses) {
  ASSERT_TRUE(environment_ready);
  qtest::ChildProcess echo({QTR_PIPE_ECHO, "1918", "30", "0x2B"}, Environment("CHILD"));
  ASSERT_EQ(echo.ReadLine(), "ready 1918") << "the echo process binds on sna.pipe";
  // The echo's listening program is a socket of the stand-in, made by the program's own
  // thread soon after the bind.
  bool listening = false;
  for (int i = 0; i < 50 && !listening; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(appc_test::TestRoot() + "/sna"))
      listening |= entry.path().extension() == ".tp";
    if (!listening) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(listening);
  auto target = AddressOf("sna.pipe:NETA.LUC.#ZXMOD.PIPETP[1918]");
  QTR1_ccb_t* circuit = nullptr;
  ASSERT_EQ(QTR1_Call(&circuit, target.data(), static_cast<uint32_t>(target.size()), 0),
            QTR1_STC_OK);
  EXPECT_EQ(Exchange(circuit, 20, 64), 20u);
  EXPECT_EQ(Exchange(circuit, 20, 1024), 20u);
  EXPECT_EQ(Exchange(circuit, 20, 4000), 20u) << "packets near the 4096-byte limit";
  EXPECT_EQ(QTR1_Send(circuit, "quit", 4), QTR1_STC_OK);
  QTR1_Drop(circuit);
}

size_t ThreadsOf(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  size_t count = 0;
  for (auto it = std::filesystem::directory_iterator(tasks, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++count;
  return count;
}

// Waits up to seconds for the process to have count threads; the last count seen.
size_t WaitForThreads(pid_t pid, size_t count, int seconds) {
  size_t seen = ThreadsOf(pid);
  for (int i = 0; i < seconds * 10 && seen != count; ++i) {
    std::this_thread::sleep_for(100ms);
    seen = ThreadsOf(pid);
  }
  return seen;
}

// A client process dies with its circuits open: the server's conversations end with its
// sockets, and the threads they ran on go.
TEST(SnaPipe, KilledClientEndsServerThreads) {
  ASSERT_TRUE(environment_ready);
  qtest::ChildProcess echo({QTR_PIPE_ECHO, "1918", "60", "0x2B"}, Environment("SERVER2"));
  ASSERT_EQ(echo.ReadLine(), "ready 1918");
  std::this_thread::sleep_for(300ms);  // the listening program's threads start
  const size_t before = ThreadsOf(echo.pid());
  ASSERT_GT(before, 0u);
  qtest::ChildProcess client({QTRAPPC_SNA_CLIENT, "sna.pipe:NETA.LUS2.#ZXMOD.PIPETP[1918]", "4"},
                             Environment("KILLED"));
  ASSERT_EQ(client.ReadLine(60), "answered 4");
  EXPECT_GT(ThreadsOf(echo.pid()), before) << "the inbound conversation runs on a thread";
  client.Finish(0, SIGKILL);
  EXPECT_EQ(WaitForThreads(echo.pid(), before, 30), before)
      << "the server's pipe threads end with the killed client";
  // The server still answers, and a client of the same unit sets its pipe up anew.
  qtest::ChildProcess again({QTRAPPC_SNA_CLIENT, "sna.pipe:NETA.LUS2.#ZXMOD.PIPETP[1918]", "1"},
                            Environment("KILLED"));
  EXPECT_EQ(again.ReadLine(60), "answered 1");
  EXPECT_EQ(again.Finish(30), 0) << "a client that ends with its circuits open exits cleanly";
}

// Five client processes of twenty circuits each, all calling at once.
TEST(SnaPipe, HundredCircuitsFromFiveClients) {
  ASSERT_TRUE(environment_ready);
  qtest::ChildProcess echo({QTR_PIPE_ECHO, "1918", "60", "0x2B"}, Environment("SERVER3"));
  ASSERT_EQ(echo.ReadLine(), "ready 1918");
  std::vector<std::unique_ptr<qtest::ChildProcess>> clients;
  for (const char* alias : {"C1", "C2", "C3", "C4", "C5"})
    clients.push_back(std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QTRAPPC_SNA_CLIENT, "sna.pipe:NETA.LUS3.#ZXMOD.PIPETP[1918]",
                                 "20"},
        Environment(alias)));
  for (size_t i = 0; i < clients.size(); ++i)
    EXPECT_EQ(clients[i]->ReadLine(90), "answered 20") << "client " << i + 1;
  for (auto& client : clients) EXPECT_EQ(client->Finish(30), 0);
}

}  // namespace
