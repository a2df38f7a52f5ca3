// A circuit given up, wherever the listener stands at that moment: the
// listener announces the close without further traffic, and the peer sees the
// connection end at once. A circuit whose output alone is ended goes on receiving.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qtr/qtr.h"

using namespace std::chrono_literals;

namespace {

// ip.tcp with the interface index of its loopback interface (the only one the
// settings of this test offer), so that the listener binds loopback only.
uint16_t LoopbackTcp() {
  uint16_t codes[128];
  uint32_t count = 128;
  EXPECT_EQ(QTR1_EnumInterfaces(&count, codes), QTR1_STC_OK);
  for (uint32_t i = 0; i < count; ++i)
    if ((codes[i] & QTR1_PROTSEQ_MASK) == 0x0012) return codes[i];
  ADD_FAILURE() << "no loopback interface for ip.tcp";
  return 0x0012;
}

// Where the first connection is given up.
enum class AbandonAt {
  kWhileListening,  // from another thread, while the listener waits
  kOnData,          // by the listener thread on the data event, before it listens again
  kOnAccept,  // by the listener thread on the accept event, before the connection is listened on
  kNever,     // not by the listener: the test decides
};

// A server listening on loopback with its listener loop on a thread of its own.
class ListeningServer {
 public:
  explicit ListeningServer(AbandonAt at) : at_(at) {
    EXPECT_EQ(QTR1_ServerNew(&server_, 1024, 0, 8, 0), QTR1_STC_OK);
    uint8_t address[128];
    uint32_t length = sizeof address;
    EXPECT_EQ(QTR1_ServerBind(server_, LoopbackTcp(), 0, nullptr, address, &length), QTR1_STC_OK);
    EXPECT_EQ(QTR1_ExtractEndpoint(address, length, &port_), QTR1_STC_OK);
    thread_ = std::thread([this] { Loop(); });
  }
  ~ListeningServer() {
    QTR1_ServerCancel(server_);
    thread_.join();
    for (QTR1_ccb_t* circuit : accepted_)
      if (circuit) QTR1_Drop(circuit);
    QTR1_ServerDelete(server_);
  }
  ListeningServer(const ListeningServer&) = delete;
  ListeningServer& operator=(const ListeningServer&) = delete;

  uint16_t port() const { return static_cast<uint16_t>(port_); }

  // The circuit of the n-th accepted connection (kept with a use of ours)
  // once it has delivered `bytes` bytes.
  QTR1_ccb_t* AcceptedWith(size_t n, size_t bytes) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, 10s, [&] { return accepted_.size() > n && received_[n] >= bytes; });
    return accepted_.size() > n && received_[n] >= bytes ? accepted_[n] : nullptr;
  }

  // True once the close of the n-th connection was announced.
  bool ClosedWithin(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, limit, [&] { return closed_.size() > n && closed_[n]; });
  }

 private:
  void Loop() {
    for (;;) {
      uint32_t count = 0;
      QTR1_event_t* events = nullptr;
      QTR1_stc_t status = QTR1_ServerListen(server_, 0, &count, &events, 0);
      std::lock_guard<std::mutex> hold(mutex_);
      for (uint32_t i = 0; i < count; ++i) Handle(events[i]);
      changed_.notify_all();
      if (status != QTR1_STC_OK) return;
    }
  }

  void Handle(const QTR1_event_t& event) {
    if (event.kind == QTR1_EVENT_ACCEPT) {
      QTR1_Use(event.circuit);
      event.circuit->user_context = reinterpret_cast<void*>(accepted_.size());
      if (at_ == AbandonAt::kOnAccept && accepted_.size() == 1) QTR1_Abandon(event.circuit);
      accepted_.push_back(event.circuit);
      received_.push_back(0);
      closed_.push_back(false);
    } else if (event.kind == QTR1_EVENT_RECEIVE) {
      auto n = reinterpret_cast<size_t>(event.circuit->user_context);
      received_[n] += static_cast<QTR1_buffer_t*>(event.buffer)->length;
      if (at_ == AbandonAt::kOnData && n == 1) QTR1_Abandon(event.circuit);
    } else if (event.kind == QTR1_EVENT_ACCEPTCLOSED) {
      auto n = reinterpret_cast<size_t>(event.buffer);
      closed_[n] = true;
      QTR1_Drop(accepted_[n]);
      accepted_[n] = nullptr;
    }
  }

  AbandonAt at_;
  QTR1_server_t* server_ = nullptr;
  uint32_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<QTR1_ccb_t*> accepted_;
  std::vector<size_t> received_;
  std::vector<bool> closed_;
};

// A plain client socket connected to 127.0.0.1:port.
class Peer {
 public:
  explicit Peer(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void Send(const char* text) { EXPECT_EQ(::send(fd_, text, strlen(text), 0), static_cast<ssize_t>(strlen(text))); }

  // True when the server ended the connection within the limit.
  bool EndedWithin(std::chrono::milliseconds limit) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1) return false;
    char byte;
    return ::recv(fd_, &byte, 1, 0) <= 0;
  }

 private:
  int fd_;
};

class Abandon : public testing::TestWithParam<AbandonAt> {};

TEST_P(Abandon, WakesTheListenerAndClosesTheConnectionAtOnce) {
  // The second connection stays quiet and open: the abandon of the first must
  // take effect without any further traffic.
  ListeningServer server(GetParam());
  Peer second(server.port());
  second.Send("x");
  ASSERT_NE(server.AcceptedWith(0, 1), nullptr);
  Peer first(server.port());
  if (GetParam() != AbandonAt::kOnAccept) first.Send("request");
  if (GetParam() == AbandonAt::kWhileListening) {
    QTR1_ccb_t* circuit = server.AcceptedWith(1, 7);
    ASSERT_NE(circuit, nullptr);
    EXPECT_EQ(QTR1_Abandon(circuit), QTR1_STC_OK);
  }

  EXPECT_TRUE(server.ClosedWithin(1, 2000ms)) << "no close event for the abandoned circuit";
  EXPECT_TRUE(first.EndedWithin(2000ms)) << "the abandoned connection is still open";
  EXPECT_FALSE(second.EndedWithin(100ms));
  EXPECT_FALSE(server.ClosedWithin(0, 0ms));
}

// A circuit whose output is ended: its peer reads the end of the stream at once, while what
// the peer sends afterwards still arrives and the circuit stays open until the peer closes.
// Once the circuit is given up there is no output left to end.
TEST(EndOutput, ThePeerReadsTheEndWhileWhatItSendsStillArrives) {
  ListeningServer server(AbandonAt::kNever);
  auto peer = std::make_unique<Peer>(server.port());
  peer->Send("hello");
  QTR1_ccb_t* circuit = server.AcceptedWith(0, 5);
  ASSERT_NE(circuit, nullptr);
  EXPECT_EQ(QTR1_EndOutput(circuit), QTR1_STC_OK);
  EXPECT_TRUE(peer->EndedWithin(2000ms)) << "the peer did not read the end of the stream";
  peer->Send("after the end");
  EXPECT_NE(server.AcceptedWith(0, 5 + 13), nullptr) << "what the peer sent after the end was lost";
  EXPECT_FALSE(server.ClosedWithin(0, 0ms));
  peer.reset();
  EXPECT_TRUE(server.ClosedWithin(0, 2000ms)) << "no close event once the peer closed";

  Peer other(server.port());
  other.Send("x");
  QTR1_ccb_t* abandoned = server.AcceptedWith(1, 1);
  ASSERT_NE(abandoned, nullptr);
  QTR1_Use(abandoned);  // the listener drops its own use at the close event
  ASSERT_EQ(QTR1_Abandon(abandoned), QTR1_STC_OK);
  EXPECT_EQ(QTR1_EndOutput(abandoned), QTR1_STC_DISCONNECTED);
  QTR1_Drop(abandoned);
}

std::string PlaceName(const testing::TestParamInfo<AbandonAt>& info) {
  switch (info.param) {
    case AbandonAt::kWhileListening: return "WhileListening";
    case AbandonAt::kOnData: return "OnData";
    case AbandonAt::kOnAccept: return "OnAccept";
    case AbandonAt::kNever:
      return "Never";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Places, Abandon,
                         testing::Values(AbandonAt::kWhileListening, AbandonAt::kOnData,
                                         AbandonAt::kOnAccept),
                         PlaceName);

}  // namespace
