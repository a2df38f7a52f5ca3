// The TCP/IP link to a data collector of its own process, against the collector double:
// the connection settings, replies and their waits, reassembly of what the collector
// sends, and a collector that is silent, trickles, floods, forges, resets or closes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qfn/safety.h"
#include "stream_peer.h"
#include "xdpudp/action_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_requests.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/keywords.h"
#include "xdpudp/link_reconnect.h"
#include "xdpudp/model.h"
#include "xdpudp/receive_loop.h"
#include "xdpudp/receive_stream.h"
#include "xdpudp/release.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"
#include "xdpudp/tcpip_transport.h"
#include "xdpudp/time_stamp.h"

namespace {

using datacollector::Message;
using datacollector::StreamPeer;
using Bytes = std::vector<uint8_t>;

Bytes Be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes NameList(const std::string& list) {
  return Message({{16, Be16(xdpudp::kApplNameListRequest)}, {34, Text(list)}});
}

// A request the link could send: dp_offline of a handle.
Bytes Offline(uint32_t handle) { return Message({{16, Be16(0x1025)}, {128, Be32(handle)}}); }

template <typename Predicate>
bool Within(int ms, Predicate done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A link as the link thread holds it: its handle with the TCP/IP transport, the signal
// mutex held except while a request waits.
class TcpLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.ok());
    anchor_ = QAVP_StartupInitialization(1);
    ASSERT_NE(anchor_, nullptr);
    QAV0_PutEnv("QAVP_DCH_HOST=127.0.0.1");
    QAV0_PutEnv(("QAVA_DCH_PORT=" + std::to_string(peer_.port())).c_str());
    comm_.pDPAB = anchor_;
    comm_.pTransport = xdpudp::TcpipTransport();
    qth::pthread_mutex_lock(&comm_.DCHClientSignalMutex);
  }
  void TearDown() override {
    BSS1_GetLock(&comm_.HandleLock);
    if (comm_.socket > 0) close(comm_.socket);
    comm_.socket = 0;
    BSS1_ReleaseLock(&comm_.HandleLock);
    qth::pthread_mutex_unlock(&comm_.DCHClientSignalMutex);
    qth::pthread_mutex_lock(&comm_.ReceiveTaskMutex);  // the receive task has ended
    qth::pthread_mutex_unlock(&comm_.ReceiveTaskMutex);
    QAVP_ReleaseGlobalResources(anchor_, 0);
  }

  void Connect() {
    QAVP_TCPIP_WaitDCHcomeOnline(&comm_);
    ASSERT_EQ(comm_.CommType, QAVP_COMM_TCP);
    ASSERT_GT(Socket(), 0);  // the receive task may close it at any time
    ASSERT_TRUE(peer_.WaitForConnections(1, 5000));
  }
  int Request(const Bytes& message, int maxWaits = 1) {
    Bytes copy = message;
    QAVP_DCHsendAndReceive(static_cast<int32_t>(copy.size()), copy.data(), &comm_, 0, maxWaits);
    return Status();
  }
  int Status() {
    BSS1_GetLock(&comm_.HandleLock);
    int status = comm_.status;
    BSS1_ReleaseLock(&comm_.HandleLock);
    return status;
  }
  int Socket() {
    BSS1_GetLock(&comm_.HandleLock);
    int socket = comm_.socket;
    BSS1_ReleaseLock(&comm_.HandleLock);
    return socket;
  }
  std::string NameListHeld() {
    BSS1_GetLock(&anchor_->GlobalApplLock);
    std::string list = anchor_->ApplNameList != nullptr ? anchor_->ApplNameList : "";
    BSS1_ReleaseLock(&anchor_->GlobalApplLock);
    return list;
  }
  // The link closed by the reader, then brought back as the link's next pass does.
  void ExpectClosedThenBack(int connectionsBefore) {
    EXPECT_TRUE(Within(5000, [&] { return Socket() == 0; })) << "the link is closed";
    EXPECT_EQ(Status(), QAVP_DCH_CLOSED);
    xdpudp::ReconnectLostLink(&comm_);
    EXPECT_GT(Socket(), 0);
    EXPECT_TRUE(peer_.WaitForConnections(connectionsBefore + 1, 5000));
    peer_.Script({0});
    EXPECT_EQ(Request(Offline(9)), QAVP_DCH_OK) << "the next request is answered";
  }

  StreamPeer peer_;
  DP_Anchor* anchor_ = nullptr;
  DCHcomm comm_;
};

TEST(CollectorAddress, SettingsChooseHostPortAndConnectWait) {
  const struct {
    std::vector<std::string> settings;
    std::string host;
    int port;
    int wait;
  } cases[] = {
      {{"QAVP_DCH_HOST=first", "QAVA_DCH_HOST=second", "QAVA_DCH_PORT=2001", "QAVP_DCH_PORT=2002",
        "QAVP_DCH_CONNECT_WAIT=9"},
       "first",
       2001,
       9},
      {{"QAVP_DCH_HOST=", "QAVA_DCH_HOST=second", "QAVA_DCH_PORT=", "QAVP_DCH_PORT=2002",
        "QAVP_DCH_CONNECT_WAIT=x9"},
       "second",
       2002,
       xdpudp::kDefaultConnectWaitSeconds},
      {{"QAVA_DCH_HOST=", "QAVP_DCH_PORT=99999", "QAVP_DCH_CONNECT_WAIT="},
       "",
       xdpudp::kDefaultCollectorPort,
       xdpudp::kDefaultConnectWaitSeconds},
      // A wait that is no number from 1 to 3600 is refused: a digit first is not enough,
      // and a wait whose milliseconds pass an int would never end.
      {{"QAVP_DCH_CONNECT_WAIT=9x"}, "", xdpudp::kDefaultCollectorPort, 5},
      {{"QAVP_DCH_CONNECT_WAIT=3000000"}, "", xdpudp::kDefaultCollectorPort, 5},
      {{"QAVP_DCH_CONNECT_WAIT=0"}, "", xdpudp::kDefaultCollectorPort, 5},
      {{"QAVP_DCH_CONNECT_WAIT=3600"}, "", xdpudp::kDefaultCollectorPort, 3600},
      {{"QAVP_DCH_CONNECT_WAIT=1"}, "", xdpudp::kDefaultCollectorPort, 1},
  };
  for (const auto& c : cases) {
    for (const std::string& setting : c.settings) QAV0_PutEnv(setting.c_str());
    xdpudp::CollectorAddress address{};
    xdpudp::ReadCollectorAddress(&address);
    if (c.host.empty()) {
      char own[256] = {};
      gethostname(own, sizeof own - 1);
      EXPECT_STREQ(address.host, own) << "no host set: this host";
    } else {
      EXPECT_STREQ(address.host, c.host.c_str());
    }
    EXPECT_EQ(address.port, c.port) << c.settings[0];
    EXPECT_EQ(address.connectWaitSeconds, c.wait) << c.settings[0];
  }
}

TEST_F(TcpLink, RefusedConnectionLeavesTheLinkDownAndRequestsFail) {
  // A port nobody listens on: a listener opened and closed at once.
  int port = 0;
  {
    StreamPeer gone;
    port = gone.port();
  }
  QAV0_PutEnv(("QAVA_DCH_PORT=" + std::to_string(port)).c_str());
  QAVP_TCPIP_WaitDCHcomeOnline(&comm_);
  EXPECT_EQ(comm_.CommType, QAVP_COMM_NO_CONNECTION);
  EXPECT_EQ(comm_.socket, 0);
  EXPECT_EQ(comm_.ReceiveTaskStarted, 1) << "the receive task ran and ended";
  EXPECT_EQ(Request(Offline(1)), QAVP_DCH_SEND_FAILED);
}

// Every descriptor number below the limit taken, and the limit lowered to it, for the
// scope: no socket can be opened.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    for (int fd; (fd = dup(0)) >= 0 && fd < highest;) fillers_.push_back(fd);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highest + 1);
    limited_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~NoDescriptorsLeft() {
    setrlimit(RLIMIT_NOFILE, &saved_);
    for (int fd : fillers_) close(fd);
  }
  bool limited() const {
    int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe >= 0) close(probe);
    return limited_ && probe < 0;
  }

 private:
  rlimit saved_{};
  std::vector<int> fillers_;
  bool limited_ = false;
};

TEST_F(TcpLink, NoSocketToBeHadLeavesTheLinkDownUntilTheNextAttempt) {
  // A link that ran and was closed first: the sanitizers' checks of the receive task then
  // need no descriptor of their own.
  Connect();
  peer_.Close();
  ASSERT_TRUE(Within(5000, [&] { return Socket() == 0; }));
  {
    NoDescriptorsLeft exhausted;
    ASSERT_TRUE(exhausted.limited()) << "the descriptor limit could not be lowered";
    QAVP_TCPIP_WaitDCHcomeOnline(&comm_);
    EXPECT_EQ(comm_.CommType, QAVP_COMM_NO_CONNECTION) << "the process goes on, the link down";
    EXPECT_EQ(comm_.socket, 0);
  }
  EXPECT_FALSE(peer_.WaitForConnections(2, 200));
  QAVP_TCPIP_WaitDCHcomeOnline(&comm_);
  ASSERT_EQ(comm_.CommType, QAVP_COMM_TCP);
  ASSERT_TRUE(peer_.WaitForConnections(2, 5000));
  peer_.Script({0});
  EXPECT_EQ(Request(Offline(1)), QAVP_DCH_OK);
}

TEST_F(TcpLink, EachReplyStatusReachesTheWaitingRequest) {
  Connect();
  for (int status : {0, 1, 2, 4}) {
    peer_.Script({status});
    EXPECT_EQ(Request(Offline(7), 5), status);
    EXPECT_EQ(comm_.handle, 0u) << "a reply without field 128 has no handle";
  }
  peer_.SetOnlineHandle(0xA1B2C3D4);
  peer_.Script({0});
  Bytes online = Message({{16, Be16(0x1015)}, {32, Text("APPL")}});
  EXPECT_EQ(Request(online, 5), QAVP_DCH_OK);
  EXPECT_EQ(comm_.handle, 0xA1B2C3D4u);
  ASSERT_TRUE(peer_.WaitForRequests(5, 1000));
  EXPECT_EQ(peer_.Requests()[0], Offline(7)) << "the request went out as it was built";
}

TEST_F(TcpLink, SendAgainRepeatsTheSameRequest) {
  Connect();
  TableEntry table{};
  SourceEntry source{};
  source.pOwnTable = &table;
  source.Handle = 0x55;
  source.DCHrequest = 3;
  peer_.Script({7, 7, 0});
  QAVP_DoDPoffline(&source, &comm_);
  EXPECT_EQ(Status(), QAVP_DCH_OK);
  ASSERT_TRUE(peer_.WaitForRequests(3, 1000)) << peer_.Requests().size();
  auto requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], Offline(0x55));
  EXPECT_EQ(requests[1], requests[0]);
  EXPECT_EQ(requests[2], requests[0]);
}

TEST_F(TcpLink, SilentCollectorTimesTheRequestOutAndALateReplyIsDropped) {
  Connect();
  peer_.Script({datacollector::kNoAnswer});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Request(Offline(1), 1), QAVP_DCH_TIMED_OUT) << "no reply is no acceptance";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  // The reply that comes when nobody waits changes nothing.
  ASSERT_TRUE(peer_.Push(Message({{17, Be32(4)}})));
  ASSERT_TRUE(peer_.Push(NameList("AFTER")));
  ASSERT_TRUE(Within(2000, [&] { return NameListHeld() == "AFTER"; }));
  EXPECT_EQ(Status(), QAVP_DCH_TIMED_OUT);
}

TEST_F(TcpLink, MessagesAreReassembledAcrossAndWithinReceives) {
  Connect();
  // 6,000 bytes in 4,096 + 1,904.
  std::string longList(6000 - 4 - 6 - 2 - 6, 'L');
  Bytes big = NameList(longList);
  ASSERT_EQ(big.size(), 6000u);
  ASSERT_TRUE(peer_.Push(Bytes(big.begin(), big.begin() + 4096)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(NameListHeld(), "") << "half a message is held, not handled";
  ASSERT_TRUE(peer_.Push(Bytes(big.begin() + 4096, big.end())));
  ASSERT_TRUE(Within(2000, [&] { return NameListHeld() == longList; }));
  // Two messages in one send, handled in order.
  Bytes two = NameList(";ONE;");
  Bytes second = NameList(";TWO;");
  two.insert(two.end(), second.begin(), second.end());
  ASSERT_TRUE(peer_.Push(two));
  ASSERT_TRUE(Within(2000, [&] { return NameListHeld() == ";TWO;"; }));
}

TEST_F(TcpLink, ImpossibleLengthsCloseTheLinkAndTheNextRequestReconnects) {
  Connect();
  const uint32_t lengths[] = {0, 5, 2u << 20, 0xFFFFFFF0u};
  int connections = 1;
  for (uint32_t length : lengths) {
    SCOPED_TRACE(length);
    Bytes bad = Be32(length);
    bad.resize(16, 0);
    ASSERT_TRUE(peer_.Push(bad));
    ExpectClosedThenBack(connections++);
  }
}

TEST_F(TcpLink, ResetOrCloseMidMessageEndsTheLinkUntilTheNextRequest) {
  Connect();
  peer_.Reset();
  ExpectClosedThenBack(1);
  Bytes half = NameList("NEVER_WHOLE");
  half.resize(half.size() / 2);
  ASSERT_TRUE(peer_.Push(half));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  peer_.Close();
  ExpectClosedThenBack(2);
  EXPECT_EQ(NameListHeld(), "") << "the broken message is dropped";
}

std::atomic<time_t> test_now{1'000'000};
struct timespec TestClock() {
  return {test_now.load(), 0};
}

TEST_F(TcpLink, MessageLeftUnfinishedClosesTheLinkAfterItsDeadline) {
  Connect();
  xdpudp::SetClock(TestClock);
  Bytes message = NameList("NEVER_FINISHED");
  ASSERT_TRUE(peer_.Push(Bytes(message.begin(), message.begin() + 8)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A byte that trickles in does not move the deadline, which runs from the first bytes.
  test_now += xdpudp::kPartialMessageSeconds - 1;
  ASSERT_TRUE(peer_.Push(Bytes(message.begin() + 8, message.begin() + 9)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_GT(Socket(), 0) << "within the deadline the message may still come";
  test_now += 1;
  EXPECT_TRUE(Within(3000, [&] { return Socket() == 0; })) << "the silent collector lets go";
  xdpudp::SetClock(nullptr);
  ExpectClosedThenBack(1);
  EXPECT_EQ(NameListHeld(), "") << "the unfinished message is dropped";
  // A whole message after the reconnect is taken as usual.
  ASSERT_TRUE(peer_.Push(NameList("WHOLE")));
  EXPECT_TRUE(Within(2000, [&] { return NameListHeld() == "WHOLE"; }));
}

TEST_F(TcpLink, TricklingReplyIsTakenWithinTheWait) {
  Connect();
  peer_.Script({datacollector::kNoAnswer});
  std::thread trickle([&] {
    peer_.WaitForRequests(1, 5000);
    for (uint8_t byte : Message({{17, Be32(1)}})) {
      peer_.Push({byte});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  EXPECT_EQ(Request(Offline(2), 2), QAVP_DCH_ALREADY_KNOWN);
  trickle.join();
}

// A collector that keeps the link waiting for its reply, silent or a byte at a time,
// holds no stop: the wait ends as soon as the provider's shutdown begins.
TEST_F(TcpLink, AStopEndsTheWaitForASilentOrTricklingReply) {
  Connect();
  for (bool trickling : {false, true}) {
    anchor_->ShutdownInProgress = 0;
    anchor_->JobTermination = 0;
    peer_.Script({datacollector::kNoAnswer});
    size_t asked = peer_.Requests().size();
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      if (!trickling) return;
      peer_.WaitForRequests(asked + 1, 5000);
      Bytes reply = Message({{17, Be32(1)}});
      for (size_t i = 0; i + 1 < reply.size() && !done; ++i) {
        peer_.Push({reply[i]});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
      }
    });
    std::chrono::steady_clock::time_point stoppedAt;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      anchor_->CommHandle = &comm_;  // the shutdown wakes the link's wait through it
      stoppedAt = std::chrono::steady_clock::now();
      QAVP_ShutdownCleanUp(anchor_, 0);
    });
    int status = Request(Offline(7), 20);  // 60 s of waits without the stop
    auto ended = std::chrono::steady_clock::now();
    done = true;
    stopper.join();
    trickle.join();
    anchor_->CommHandle = nullptr;
    EXPECT_EQ(status, QAVP_DCH_TIMED_OUT) << (trickling ? "trickling" : "silent");
    EXPECT_LT(ended - stoppedAt, std::chrono::milliseconds(500))
        << (trickling ? "trickling" : "silent") << ": the stop ends the wait at once";
  }
  anchor_->ShutdownInProgress = 0;
  anchor_->JobTermination = 0;
}

TEST_F(TcpLink, FloodOfUnaskedMessagesLeavesRequestsAnswered) {
  Connect();
  Bytes flood;
  for (int i = 0; i < 2000; ++i) {
    Bytes one = i % 2 == 0 ? Message({{17, Be32(2)}}) : NameList("FLOOD" + std::to_string(i));
    flood.insert(flood.end(), one.begin(), one.end());
  }
  std::thread pusher([&] { peer_.Push(flood); });
  pusher.join();
  ASSERT_TRUE(Within(5000, [&] { return NameListHeld() == "FLOOD1999"; }));
  peer_.Script({0});
  EXPECT_EQ(Request(Offline(3), 5), QAVP_DCH_OK);
}

// The receive task replaces the name list while a load checks application names against it:
// the check never reads a list already freed (the sanitizer build aborts if it does).
TEST_F(TcpLink, NameListsPushedDuringLoadsAreReadWhole) {
  Connect();
  Bytes lists;
  for (int i = 0; i < 3000; ++i) {
    Bytes one = NameList(";ORDERS" + std::to_string(i) + ";ORX" + std::string(i % 200, 'Y') + ";");
    lists.insert(lists.end(), one.begin(), one.end());
  }
  std::atomic<bool> pushed{false};
  std::thread pusher([&] {
    peer_.Push(lists);
    pushed = true;
  });
  int checks = 0;
  int found = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((!pushed || NameListHeld().rfind(";ORDERS2999;", 0) != 0) &&
         std::chrono::steady_clock::now() < end) {
    char other[QAVP_APPL_NAME_SIZE] = {};
    found += QAVP_IsDuplicateApplicationKey(anchor_, "ORXNEW", other);
    ++checks;
  }
  pusher.join();
  EXPECT_EQ(NameListHeld().rfind(";ORDERS2999;", 0), 0u) << "every list arrived";
  EXPECT_GT(checks, 0);
  EXPECT_GT(found, 0) << "the checks saw the lists";
}

TEST_F(TcpLink, ForgedRequestsAreIgnoredAndTheLinksCloseEndsTheReader) {
  Connect();
  // An unknown request type, a first field other than a type, an action request: none
  // changes a status or the list.
  ASSERT_TRUE(peer_.Push(Message({{16, Be16(0x7777)}})));
  ASSERT_TRUE(peer_.Push(Message({{99, Be32(1)}})));
  ASSERT_TRUE(peer_.Push(
      Message({{16, Be16(xdpudp::kProvideActionRequest)}, {304, Text("RUN X PASSWORD=hunter2")}})));
  ASSERT_TRUE(peer_.Push(NameList("STILL")));
  ASSERT_TRUE(Within(2000, [&] { return NameListHeld() == "STILL"; }));
  // A stop leaves the reader to the link's sign-off (its requests under their own total
  // deadline), whose replies it still reads.
  anchor_->ShutdownInProgress = 1;
  peer_.Script({1});
  comm_.RequestDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  EXPECT_EQ(Request(Offline(4), 2), QAVP_DCH_ALREADY_KNOWN) << "replies are read during a stop";
  comm_.RequestDeadline = {};
  // The link's end closes its socket, which ends the reader without the collector's help.
  BSS1_GetLock(&comm_.HandleLock);
  int fd = comm_.socket;
  comm_.socket = 0;
  BSS1_ReleaseLock(&comm_.HandleLock);
  close(fd);
  qth::pthread_mutex_unlock(&comm_.DCHClientSignalMutex);
  auto start = std::chrono::steady_clock::now();
  qth::pthread_mutex_lock(&comm_.ReceiveTaskMutex);
  qth::pthread_mutex_unlock(&comm_.ReceiveTaskMutex);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
      << "the closed socket ends the receive task";
  qth::pthread_mutex_lock(&comm_.DCHClientSignalMutex);
}

TEST_F(TcpLink, LongMessageIsSentWhole) {
  Connect();
  Bytes long_message = Message({{16, Be16(0x1030)}, {81, Bytes(40000 - 4 - 6 - 2 - 6, 'v')}});
  ASSERT_EQ(long_message.size(), 40000u);
  peer_.Script({0});
  EXPECT_EQ(Request(long_message, 5), QAVP_DCH_OK);
  ASSERT_TRUE(peer_.WaitForRequests(1, 1000));
  EXPECT_EQ(peer_.Requests()[0], long_message);
}

TEST(ActionParameters, SecretsAreMaskedInAnyCase) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"RUN X", "RUN X"},
      {"RUN X PASSWORD=hunter2 NEXT=1", "RUN X PASSWORD=" + qfn::MaskSecret("hunter2") + " NEXT=1"},
      {"pswd=abc logonid=me",
       "pswd=" + qfn::MaskSecret("abc") + " logonid=" + qfn::MaskSecret("me")},
      {"LogonID=", "LogonID="},
      {"SET ATTR=x COMMUNITY=hunter2 VALUE=1",
       "SET ATTR=x COMMUNITY=" + qfn::MaskSecret("hunter2") + " VALUE=1"},
      {"MONITOR START AGENTINFO=({h1[1161] hunter2},(a,{b hunter2}),c) ATTRGROUP=T",
       "MONITOR START AGENTINFO=({h1[1161] " + qfn::MaskSecret("hunter2") + "},(a,{b " +
           qfn::MaskSecret("hunter2") + "}),c) ATTRGROUP=T"},
      {"agentinfo=({h  hunter2 } x", "agentinfo=({h  " + qfn::MaskSecret("hunter2") + " } x"},
      {"AGENTINFO=a,b NEXT=1", "AGENTINFO=a,b NEXT=1"},
  };
  for (const auto& c : cases) {
    std::string masked = xdpudp::MaskActionParameters(c.in);
    EXPECT_EQ(masked, c.out);
    EXPECT_EQ(masked.find("hunter2"), std::string::npos);
  }
}

}  // namespace
