// The console port with real clients on loopback: socat sends commands as an operator's
// tool would, and hostile clients (silent, trickling, flooding, oversized) cannot hold
// or break the thread.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "console_port_fixture.h"
#include "console_sender.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"

namespace {

using consoletest::Client;
using consoletest::ConsolePort;
using std::chrono::milliseconds;

// The bound of a wait for the console thread: ample on a loaded machine, and still ends
// a test whose thread is held.
constexpr int kBoundMs = 30000;

template <typename Predicate>
bool Within(int ms, Predicate done) {
  auto end = std::chrono::steady_clock::now() + milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// The base of the console ports: a free port minus the type code of the provider.
void UseFreeBase(int dpType) {
  QAV0_PutEnv(
      ("QAVP_DPCONSOLE_PORT=" + std::to_string(consoletest::FreeUdpPort() - dpType)).c_str());
}

std::optional<std::string> Socat(const std::string& text, int port, int waitSeconds) {
  return qtest::RunProgram(
      {"socat", "-t", std::to_string(waitSeconds), "-", "UDP4:127.0.0.1:" + std::to_string(port)},
      text, 30);
}

TEST(ConsoleSocket, CommandsFromSocatAndTheBusyReply) {
  UseFreeBase(QAVP_DP_FILE);
  ConsolePort console;
  ASSERT_TRUE(console.Start());
  int base = std::atoi(QAV0_GetEnv("QAVP_DPCONSOLE_PORT", "0"));
  EXPECT_EQ(console.port(), base + QAVP_DP_FILE) << "the FILE provider's port is base + 2";

  console.server().Answer(0, true);  // the command runs until released
  std::optional<std::string> first = Socat("PING", console.port(), 1);
  ASSERT_TRUE(first.has_value()) << "socat did not run (Debian package socat)";
  ASSERT_TRUE(console.server().WaitForCommands(1, 5000));
  EXPECT_EQ(console.server().Commands()[0], "PING");
  // A second command while the first runs gets "7" and the running command's index.
  std::optional<std::string> busy = Socat("SHOW ORDERS", console.port(), 3);
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(*busy, "7 8");
  console.server().Release();
  std::this_thread::sleep_for(milliseconds(700));
  EXPECT_TRUE(Socat("IMPORT x.mdl", console.port(), 1).has_value());
  EXPECT_TRUE(console.server().WaitForCommands(2, 5000));
  EXPECT_EQ(console.server().Commands().size(), 2u) << "the busy one was not run";
  EXPECT_EQ(console.server().Commands()[1], "IMPORT x.mdl");
}

TEST(ConsoleSocket, HostileClients) {
  qtest::TraceCapture trace("ERROR");
  UseFreeBase(QAVP_DP_FILE);
  ConsolePort console;
  ASSERT_TRUE(console.Start());
  int port = console.port();

  // Silent: a client that never sends holds nothing; another's command goes through.
  Client silent;
  Client oversized;
  std::string tooLong(1700, 'A');
  EXPECT_TRUE(oversized.Send(tooLong, port));
  std::string longest = "IMPORT " + std::string(kConsoleBufferLength - 7, 'x');
  EXPECT_TRUE(oversized.Send(longest, port));
  ASSERT_TRUE(console.server().WaitForCommands(1, kBoundMs));
  EXPECT_EQ(console.server().Commands()[0], longest) << "1,600 bytes come whole and ended";
  EXPECT_EQ(console.server().Commands().size(), 1u) << "the longer datagram was not run";
  EXPECT_TRUE(trace.Has("longer than 1600, dropped"));
  ASSERT_TRUE(Within(kBoundMs, [&] {
    return console.area()->CommandStatus != kConsoleCommandPending;
  })) << "the first command was answered";

  // Trickling and flooding while a command runs: every datagram is answered busy and
  // none is run; the thread takes the next command once the first ended.
  console.server().Answer(0, true);
  std::this_thread::sleep_for(milliseconds(600));
  Client operatorTool;
  EXPECT_TRUE(operatorTool.Send("REFRESH ORDERS", port));
  ASSERT_TRUE(console.server().WaitForCommands(2, kBoundMs));
  Client trickle;
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(trickle.Send("X", port));
    EXPECT_EQ(trickle.Receive(2000), "7 4") << "busy with REFRESH";
    std::this_thread::sleep_for(milliseconds(20));
  }
  Client flood;
  auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) flood.Send("DELETE ORDERS", port);
  // Every flooding datagram that was queued is read while the command still runs.
  EXPECT_TRUE(console.WaitUntilRead(milliseconds(kBoundMs)));
  int answered = 0;
  while (flood.Receive(1000) == "7 4") ++answered;
  EXPECT_GT(answered, 0) << "the flood was answered busy while the command ran";
  EXPECT_EQ(console.server().Commands().size(), 2u) << "no flooding datagram was run";
  console.server().Answer(0, false);
  console.server().Release();
  // An operator's command after the flood is taken within the bound.
  bool taken = false;
  while (!taken && std::chrono::steady_clock::now() - begin < milliseconds(kBoundMs)) {
    operatorTool.Send("LOADLIST nodes", port);
    std::this_thread::sleep_for(milliseconds(100));
    for (const std::string& c : console.server().Commands()) taken |= c == "LOADLIST nodes";
  }
  EXPECT_TRUE(taken) << "the thread serves again after the flood";
  EXPECT_LT(std::chrono::steady_clock::now() - begin, milliseconds(kBoundMs));
  EXPECT_EQ(silent.Receive(0), "(none)");

  // An empty datagram counts as a cancelled command.
  console.server().Answer(0, true);
  operatorTool.Send("TRAPCNFG t", port);
  std::this_thread::sleep_for(milliseconds(700));
  Client canceller;
  canceller.Send("", port);
  Within(kBoundMs, [&] { return console.area()->CommandStatus == 14; });
  EXPECT_EQ(console.area()->CommandStatus, 14);
  console.server().Release();
}

// socat run as user nobody: another local account on the same loopback.
std::optional<std::string> SocatAsNobody(const std::string& text, int port, int waitSeconds) {
  return qtest::RunProgram(
      {"setpriv", "--reuid", "nobody", "--regid", "nogroup", "--clear-groups", "socat", "-t",
       std::to_string(waitSeconds), "-", "UDP4:127.0.0.1:" + std::to_string(port)},
      text, 30);
}

// Commands that stop, load or change the provider run only for the provider's own user
// (or root); read-only ones for any local user. A line from "echo CMD | socat" runs
// without its line end.
TEST(ConsoleSocket, ChangingCommandsOnlyFromTheProvidersOwnUser) {
  ASSERT_EQ(geteuid(), 0u) << "the test runs a client as user nobody through setpriv: run as root";
  qtest::TraceCapture trace("ERROR");
  UseFreeBase(QAVP_DP_FILE);
  ConsolePort console;
  ASSERT_TRUE(console.Start());
  int port = console.port();
  const struct {
    const char* text;
    bool nobody;
    bool runs;
  } cases[] = {
      {"SHUTDOWN\n", true, false},       {"IMPORT 'x.mdl'\n", true, false},
      {"delete ORDERS", true, false},    {"VALIDATE /etc/shadow", true, false},
      {"  refresh ORDERS", true, false}, {"LIST\n", true, true},
      {"CHECK ORDERS\r\n", true, true},  {"SHUTDOWN\n", false, true},
  };
  for (const auto& c : cases) {
    size_t before = console.server().Commands().size();
    std::optional<std::string> reply =
        c.nobody ? SocatAsNobody(c.text, port, 1) : Socat(c.text, port, 1);
    ASSERT_TRUE(reply.has_value()) << "socat or setpriv did not run";
    std::string sent = c.text;
    while (!sent.empty() && (sent.back() == '\n' || sent.back() == '\r')) sent.pop_back();
    if (c.runs) {
      ASSERT_TRUE(console.server().WaitForCommands(before + 1, 5000)) << sent;
      EXPECT_EQ(console.server().Commands().back(), sent) << "taken without its line end";
    } else {
      EXPECT_EQ(*reply, "1 ") << sent << ": refused, not run";
      std::this_thread::sleep_for(milliseconds(200));
      EXPECT_EQ(console.server().Commands().size(), before) << sent << " from nobody ran";
    }
    std::this_thread::sleep_for(milliseconds(600));  // past the pause after a command
  }
  EXPECT_TRUE(trace.Has("refused: only the provider's own user or root may run it"));
}

// One sender's flood of read-only commands, each answered at once, leaves another
// sender's command its turn. The operator's tool sends again when it hears nothing (the
// kernel drops a datagram that finds the port's queue full).
TEST(ConsoleSocket, AFloodingSenderLeavesOthersTheirTurn) {
  UseFreeBase(QAVP_DP_FILE);
  ConsolePort console;
  ASSERT_TRUE(console.Start());
  int port = console.port();
  Client flood;
  Client operatorTool;
  std::atomic<int> sent{0};
  std::thread flooder([&] {
    for (; sent < 2000; ++sent) {
      flood.Send("CHECK ORDERS", port);
      if (sent % 50 == 0) std::this_thread::sleep_for(milliseconds(5));
    }
  });
  while (sent < 500) std::this_thread::sleep_for(milliseconds(1));
  auto asked = std::chrono::steady_clock::now();
  auto taken = [&] {
    for (const std::string& c : console.server().Commands())
      if (c == "LIST") return true;
    return false;
  };
  while (!taken() && std::chrono::steady_clock::now() - asked < milliseconds(kBoundMs)) {
    operatorTool.Send("LIST", port);
    Within(300, taken);
  }
  auto waited = std::chrono::steady_clock::now() - asked;
  flooder.join();
  ASSERT_TRUE(taken());
  EXPECT_LT(waited, milliseconds(2000)) << "the LIST waits for a few commands of the flood at most";
  size_t checks = 0;
  for (const std::string& c : console.server().Commands()) {
    if (c == "LIST") break;
    checks += c == "CHECK ORDERS";
  }
  EXPECT_LE(checks, 4u);
}

// A flood from ever new source ports, by another local user that closes each socket at once:
// one sender for its share, so that the operator's LIST still runs within 2 s.
TEST(ConsoleSocket, ARotatingPortFloodLeavesOthersTheirTurn) {
  ASSERT_EQ(geteuid(), 0u) << "the flood runs as user nobody: run as root";
  UseFreeBase(QAVP_DP_FILE);
  ConsolePort console;
  ASSERT_TRUE(console.Start());
  const int port = console.port();
  // The flooder: a child process of user nobody, each datagram from a socket of its own.
  const pid_t flooder = fork();
  ASSERT_GE(flooder, 0);
  if (flooder == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      if (fd < 0) continue;
      sendto(fd, "CHECK ORDERS", 12, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      close(fd);
      if (n % 50 == 0) usleep(2000);
    }
    _exit(0);
  }
  ASSERT_TRUE(Within(kBoundMs, [&] { return console.server().Commands().size() >= 3; }))
      << "the flood's commands run";
  Client operatorTool;
  auto asked = std::chrono::steady_clock::now();
  auto taken = [&] {
    for (const std::string& c : console.server().Commands())
      if (c == "LIST") return true;
    return false;
  };
  while (!taken() && std::chrono::steady_clock::now() - asked < milliseconds(kBoundMs)) {
    operatorTool.Send("LIST", port);
    Within(300, taken);
  }
  auto waited = std::chrono::steady_clock::now() - asked;
  kill(flooder, SIGKILL);
  int status = 0;
  waitpid(flooder, &status, 0);
  ASSERT_TRUE(taken()) << "no LIST ran in " << kBoundMs << " ms";
  EXPECT_LT(waited, milliseconds(2000))
      << "the LIST waited " << std::chrono::duration_cast<milliseconds>(waited).count() << " ms";
}

// The room's last places are kept for senders with nothing waiting: senders with commands
// waiting fill it only so far, each to its share, and one more from a port of its with
// nothing waiting; the next turn goes to the sender and then the port served least recently.
TEST(ConsoleTurns, SharesPlacesKeptForNewSendersAndTurns) {
  using xdpudp::ConsoleTurns;
  ConsoleTurns turns;
  auto from = [](uint16_t port) {
    sockaddr_storage address{};
    reinterpret_cast<sockaddr_in*>(&address)->sin_family = AF_INET;
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
    return address;
  };
  auto add = [&](const std::string& key, uint16_t port, const std::string& text = "CHECK") {
    if (turns.NoRoomFor(key, from(port))) return false;
    turns.Add({from(port), 0, text, ConsoleTurns::Clock::now(), key});
    return true;
  };
  for (size_t i = 0; i < ConsoleTurns::kWaitingPerSender; ++i) ASSERT_TRUE(add("busy 0", 1000));
  EXPECT_FALSE(add("busy 0", 1000)) << "its share is waiting";
  EXPECT_TRUE(add("busy 0", 1001, "LIST")) << "one more, from a port with nothing waiting";
  EXPECT_FALSE(add("busy 0", 1002)) << "and no more";
  EXPECT_EQ(turns.Next().text, "CHECK");
  EXPECT_EQ(turns.Next().text, "LIST") << "the sender's port never served";

  const size_t busy = ConsoleTurns::kWaitingCap - ConsoleTurns::kKeptForNewSenders;
  for (int sender = 1; turns.Size() < busy; ++sender)
    for (uint16_t port = 0; port < ConsoleTurns::kWaitingPerSender && turns.Size() < busy; ++port)
      ASSERT_TRUE(add("busy " + std::to_string(sender), 2000));
  EXPECT_FALSE(add("busy 1", 3000)) << "only the kept places are free";
  for (size_t i = 0; i < ConsoleTurns::kKeptForNewSenders; ++i)
    EXPECT_TRUE(add("new " + std::to_string(i), 4000)) << "a sender with nothing waiting, " << i;
  EXPECT_FALSE(add("new one more", 4000)) << "the room is full";
}

TEST(ConsoleSocket, ASecondProviderOfTheTypeFindsThePortTaken) {
  qtest::TraceCapture trace("ERROR");
  UseFreeBase(QAVP_DP_SOCK);
  ConsolePort first(QAVP_DP_SOCK);
  ASSERT_TRUE(first.Start());
  ConsolePort second(QAVP_DP_SOCK);
  EXPECT_FALSE(second.Start());
  second.Stop();
  EXPECT_TRUE(trace.Has("***** Same type DP <SOCK> already running on this system"));
  EXPECT_TRUE(
      trace.Has("Use QAVP_DPCONSOLE_PORT environment variable to change default console "
                "port " +
                std::to_string(first.port())));
}

TEST(ConsoleSocket, AnAsfsProviderHoldsThePortsOfItsTypes) {
  UseFreeBase(QAVP_DP_ASFS);
  int base = std::atoi(QAV0_GetEnv("QAVP_DPCONSOLE_PORT", "0"));
  ConsolePort asfs(QAVP_DP_ASFS);
  ASSERT_TRUE(asfs.Start());
  EXPECT_EQ(asfs.port(), base + QAVP_DP_ASFS);
  // The APIS port serves API pings: a command there is taken as well.
  Client api;
  EXPECT_TRUE(api.Send("PING", base + QAVP_DP_APIS));
  ASSERT_TRUE(asfs.server().WaitForCommands(1, 5000));
  EXPECT_EQ(asfs.area()->OrigType, 0) << "an API client's ping";
  // The other types' ports are taken while it runs.
  for (int type : {QAVP_DP_SOCK, QAVP_DP_FILE, QAVP_DP_SCRP}) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(base + type));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << type;
    close(fd);
  }
}

}  // namespace
