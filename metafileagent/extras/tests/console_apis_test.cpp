// The console service of an API provider, run on the test's anchor with the recording
// runtime and the runtime's console I/O thread on a free port: PING answered with the
// start time, GETPORT with the instance name and the globalization mark, the API client
// library's console calls, clients that flood or send garbage, and the service's ends
// (a console that never opens, a port already taken). Each test is a process of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qavclient/qavclient.h"
#include "qfn/bss1.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "recording_runtime.h"
#include "test_anchor.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/anchor.h"
#include "xdpudp/console_commands.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/lookups.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/storage.h"

namespace {

using Clock = std::chrono::steady_clock;

// A UDP port of the loopback address free at the moment.
int FreeUdpPort() { return qtest::FreeLoopbackPort(SOCK_DGRAM); }

// A datagram client connected to the console port: replies from elsewhere are not taken.
class Client {
 public:
  explicit Client(int port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  ~Client() { close(fd_); }
  void Send(const std::string& text) { send(fd_, text.data(), text.size(), 0); }
  std::string Receive(int ms) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, ms) <= 0) return "(none)";
    std::vector<char> buffer(70000);
    ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
    return got < 0 ? "(none)" : std::string(buffer.data(), static_cast<size_t>(got));
  }
  std::string Ask(const std::string& text, int ms = 5000) {
    Send(text);
    std::string reply = Receive(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the console's pace
    return reply;
  }

 private:
  int fd_;
};

class ApisConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    QAV0_InitializeProductSpec(nullptr, 1);
    dir_ = qtest::FreshDirectory("apis_console");
    ASSERT_FALSE(dir_.empty());
    anchor_ = test_anchor_.get();
    anchor_->DCHtransportType = 'I';
    port_ = FreeUdpPort();
    std::string base = std::to_string(port_);  // the APIS port is the base itself
    setenv("QAVP_DPCONSOLE_PORT", base.c_str(), 1);
    QAV0_PutEnv(("QAVP_DPCONSOLE_PORT=" + base).c_str());
  }
  void TearDown() override {
    Stop();
    while (anchor_->pFirstAE != nullptr) QAVP_ReleaseApplResources(anchor_, anchor_->pFirstAE, 1);
  }
  void Start() {
    service_ = std::thread([this] {
      QAVP_ConsoleService(anchor_, nullptr);
      ended_ = true;
    });
  }
  // The compile on the service's thread adds tables and sources under these locks.
  static SourceEntry* FirstSource(ApplicationEntry* application) {
    BSS1_GetLock(&application->ApplTableLock);
    TableEntry* table = application->pTE;
    BSS1_ReleaseLock(&application->ApplTableLock);
    if (table == nullptr) return nullptr;
    BSS1_GetLock(&table->TableSourceLock);
    SourceEntry* source = table->pSE;
    BSS1_ReleaseLock(&table->TableSourceLock);
    return source;
  }
  bool WaitForPort() {
    auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      ConsoleControlArea* area = anchor_->pCCA;
      if (area != nullptr && area->ConsoleSocket4 != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool Ended(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!ended_ && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ended_;
  }
  void Stop() {
    if (!service_.joinable()) return;
    anchor_->JobTermination = 1;
    if (Ended(20000))
      service_.join();
    else
      service_.detach();
  }
  bool Logged(int number, const std::string& first) {
    for (const xdpudp::testing::LogMessage& message : runtime_.LogMessages())
      if (message.number == number && !message.inserts.empty() && message.inserts[0] == first)
        return true;
    return false;
  }
  std::string Metafile(const std::string& name, const std::string& application) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << "//APPL " << application << "\n//NAME T" << application
                        << " S 300\n//ATTRIBUTES ';'\nLine D 64\n";
    return path;
  }

  xdpudp::testing::RecordingRuntime runtime_;
  xdpudp::testing::TestAnchor test_anchor_{QAVP_DP_APIS};
  DP_Anchor* anchor_ = nullptr;
  std::string dir_;
  int port_ = 0;
  std::atomic<bool> ended_{false};
  std::thread service_;
};

TEST_F(ApisConsole, PingGetPortAndTheApiClientLibrary) {
  ASSERT_NE(QAV0_UpdateProductSpec(33, "inst1"), 0);  // INSTANCE_NAME, read at the start
  Start();
  ASSERT_TRUE(WaitForPort());
  Client client(port_);
  EXPECT_EQ(client.Ask("PING"), "0 " + std::to_string(anchor_->StartTime));
  EXPECT_EQ(client.Ask("GETPORT"), "0 0 " + std::to_string(port_) + " inst1 G11N=Y");
  EXPECT_EQ(runtime_.Count("SendDPlogMessage"), 0) << "no start-up messages without DPLOG";

  // The library's calls, each a PING and the commands that follow it.
  int status = -1;
  char parameter[80] = {};
  EXPECT_EQ(dp_CheckAPIserverStatus(&status, parameter), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::string(parameter), std::to_string(anchor_->StartTime));
  std::string a = Metafile("a.mdl", "APPA");
  EXPECT_EQ(dp_Define(a.c_str(), 0, &status), 1) << "CHECK 3, IMPORT 0";
  EXPECT_EQ(status, 0);
  EXPECT_NE(QAVP_CheckApplicationExistence(anchor_, a.c_str()), nullptr);
  EXPECT_EQ(dp_Define(a.c_str(), 0, &status), 0) << "CHECK 4: defined already";
  EXPECT_EQ(status, 30);
  EXPECT_EQ(dp_Redefine(a.c_str(), 0, &status), 1) << "CHECK 4, REFRESH 0";
  EXPECT_EQ(status, 0);
  EXPECT_NE(QAVP_CheckApplicationExistence(anchor_, a.c_str()), nullptr);
  std::string missing = dir_ + "/missing.mdl";
  EXPECT_EQ(dp_Define(missing.c_str(), 0, &status), 0) << "IMPORT 8: not found";
  EXPECT_EQ(status, 31);
  EXPECT_EQ(dp_Redefine(missing.c_str(), 0, &status), 0) << "CHECK 3: not defined";
  EXPECT_EQ(status, 34);
  EXPECT_EQ(client.Ask("LIST"), "0 " + a + " (inst1);") << "with the instance name";
  EXPECT_TRUE(Logged(27, a)) << "an IMPORT at the APIS port is an API request";
  EXPECT_TRUE(Logged(28, a)) << "and so is its REFRESH";
  EXPECT_EQ(client.Ask("ACCEPT " + a), "0 ");
  EXPECT_EQ(client.Ask("SHUTDOWN"), "0 ");
  EXPECT_TRUE(Ended(15000));
}

TEST_F(ApisConsole, AcceptBringsSourcesInRegisterStateToReady) {
  Start();
  ASSERT_TRUE(WaitForPort());
  Client client(port_);
  std::string a = Metafile("a.mdl", "APPA");
  EXPECT_EQ(client.Ask("IMPORT " + a), "0 ");
  ApplicationEntry* application = QAVP_CheckApplicationExistence(anchor_, a.c_str());
  ASSERT_NE(application, nullptr);
  SourceEntry* first = FirstSource(application);
  ASSERT_NE(first, nullptr);
  // As a collector that deferred the registration leaves it.
  QAVP_UpdateSourceEntryState(first, QAVP_Register);
  EXPECT_EQ(client.Ask("ACCEPT " + a), "0 ");
  EXPECT_EQ(QAVP_CheckSourceState(first, QAVP_Ready), 1);
  EXPECT_TRUE(Logged(15, "APPA"));
  EXPECT_EQ(client.Ask("ACCEPT nothing.mdl"), "3 ");
  ASSERT_NE(QAV0_UpdateProductSpec(15, nullptr), 0);  // ENABLE_METAFILE_COMMANDS off
  EXPECT_EQ(client.Ask("CHECK " + a), "13 ");
}

TEST_F(ApisConsole, FloodAndGarbageAreWorkedOffInTurn) {
  Start();
  ASSERT_TRUE(WaitForPort());
  Client flood(port_);
  // Forty datagrams at once: each is answered, a few of them run (garbage, code 1) at the
  // console's pace and the rest are told that the console is busy; another client's
  // command has its turn meanwhile.
  constexpr int kFlood = 40;
  for (int i = 0; i < kFlood; ++i) flood.Send(std::string("\x01\xff garbage ") + std::to_string(i));
  Client other(port_);
  other.Send("CHECK nothing.mdl");
  int ran = 0;
  int busy = 0;
  for (int i = 0; i < kFlood; ++i) {
    std::string reply = flood.Receive(10000);
    ran += reply == "1 ";
    busy += reply.rfind("7 ", 0) == 0;
  }
  EXPECT_EQ(ran + busy, kFlood) << "every datagram is answered";
  // How many run depends on how far the console got while the datagrams were still being
  // sent (a loaded machine spreads them out); most of the flood must find it busy.
  EXPECT_LE(ran, kFlood / 4) << "a few of one sender's commands wait for their turn";
  EXPECT_EQ(other.Receive(5000), "3 ") << "the other client's turn came";
  // The longest command the buffer takes, and a command cut at its NUL, as the command.
  EXPECT_EQ(flood.Ask(std::string(1599, '\'')), "1 ");
  EXPECT_EQ(flood.Ask(std::string("CHECK\0hidden", 12)), "3 ");
  EXPECT_EQ(other.Ask("PING"), "0 " + std::to_string(anchor_->StartTime));
}

TEST_F(ApisConsole, TakeActionCommandsGoThroughTheService) {
  Start();
  ASSERT_TRUE(WaitForPort());
  std::string a = Metafile("a.mdl", "APPA");
  ActionEntry* entry = QAVP_AllocateActionEntry(anchor_);
  ASSERT_NE(entry, nullptr);
  entry->ActionName = xdpudp::CopyActionText("DP_CONTROL");
  entry->ActionParm = xdpudp::CopyActionText(("IMPORT " + a).c_str());
  QAVP_ScheduleRunConsoleCommand(anchor_, entry);
  EXPECT_EQ(entry->ActionStatus, 0);
  EXPECT_NE(QAVP_CheckApplicationExistence(anchor_, a.c_str()), nullptr);
  QAVP_ReleaseActionEntry(entry);
  xdpudp::FreeActionEntries(anchor_);
}

// Requests keep coming while the provider stops: the service frees its area only after
// the last request that took it has left (a use after free under the address sanitizer
// otherwise), and the requests after the end find no area.
TEST_F(ApisConsole, TakeActionCommandsWhileTheServiceEndsKeepTheArea) {
  Start();
  ASSERT_TRUE(WaitForPort());
  std::atomic<bool> stop{false};
  std::atomic<int> afterEnd{0};
  std::vector<std::thread> requesters;
  for (int i = 0; i < 8; ++i)
    requesters.emplace_back([&] {
      while (!stop) {
        bool ended = ended_;
        ActionEntry* entry = QAVP_AllocateActionEntry(anchor_);
        if (entry == nullptr) continue;
        entry->ActionName = xdpudp::CopyActionText("DP_CONTROL");
        entry->ActionParm = xdpudp::CopyActionText("PING");
        QAVP_ScheduleRunConsoleCommand(anchor_, entry);
        if (ended && entry->ActionStatus == -1) ++afterEnd;
        QAVP_ReleaseActionEntry(entry);
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  anchor_->JobTermination = 1;
  EXPECT_TRUE(Ended(10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  for (std::thread& requester : requesters) requester.join();
  service_.join();
  EXPECT_EQ(anchor_->pCCA, nullptr);
  EXPECT_GT(afterEnd, 0) << "requests after the end are refused";
  xdpudp::FreeActionEntries(anchor_);
}

TEST_F(ApisConsole, AConsoleThatNeverOpensTakesNoCommandAndEndsWithTheProvider) {
  // The test holds the console's port with a socket that never answers: a console that
  // tried to open would find it taken and stop the provider, and neither another test nor
  // the client's own ephemeral port (a client connected to an unbound port of its host may
  // be given that very port and then hears itself) can answer in its place.
  int holder = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  port_ = ntohs(address.sin_port);
  const std::string base = std::to_string(port_);
  setenv("QAVP_DPCONSOLE_PORT", base.c_str(), 1);
  QAV0_PutEnv(("QAVP_DPCONSOLE_PORT=" + base).c_str());
  anchor_->DCHtransportType = 'R';  // the remote procedure call console is not served
  Start();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(ended_) << "the provider runs on: its console never tried the port";
  EXPECT_EQ(anchor_->JobTermination, 0);
  Client client(port_);
  EXPECT_EQ(client.Ask("PING", 1000), "(none)");
  char heard[16] = {};
  EXPECT_EQ(recv(holder, heard, sizeof heard, MSG_DONTWAIT), 4) << "the command reached the port";
  close(holder);
  anchor_->JobTermination = 1;
  EXPECT_TRUE(Ended(5000)) << "and the provider still stops";
}

TEST_F(ApisConsole, APortAlreadyTakenStopsTheProvider) {
  int taken = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Start();
  EXPECT_TRUE(Ended(10000));
  EXPECT_EQ(anchor_->JobTermination, 1);
  EXPECT_EQ(anchor_->pCCA, nullptr) << "the area is released";
  close(taken);
}

}  // namespace
