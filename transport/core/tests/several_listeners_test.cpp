// Several threads listening on one server's datagram binding at once: each takes its own
// datagrams into its own event list, which stays intact while the others listen on, and
// answers them on their circuits; wakes and cancels reach every listen in progress; what one
// listen reads ahead is not overtaken by another's; the first listener keeps the shared
// listen context.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qtr/qtr.h"

namespace {

using namespace std::chrono_literals;

uint16_t LoopbackUdp() {
  uint16_t codes[128];
  uint32_t count = 128;
  EXPECT_EQ(QTR1_EnumInterfaces(&count, codes), QTR1_STC_OK);
  for (uint32_t i = 0; i < count; ++i)
    if ((codes[i] & QTR1_PROTSEQ_MASK) == 0x0002) return codes[i];
  return 0;
}

// A plain UDP client socket on loopback that sends a request and waits for its answer.
struct Client {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  explicit Client(uint16_t port) {
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  ~Client() { close(fd); }
  std::string Ask(const std::string& request) {
    if (send(fd, request.data(), request.size(), 0) < 0) return "send failed";
    char answer[512];
    ssize_t n = recv(fd, answer, sizeof answer, 0);
    return n < 0 ? "no answer" : std::string(answer, static_cast<size_t>(n));
  }
};

// Sends the datagrams to the port in one system call, so that they reach the socket
// together.
void SendTogether(uint16_t port, const std::vector<std::string>& texts) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  std::vector<iovec> parts(texts.size());
  std::vector<mmsghdr> messages(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    parts[i] = iovec{const_cast<char*>(texts[i].data()), texts[i].size()};
    messages[i] = mmsghdr{};
    messages[i].msg_hdr.msg_name = &to;
    messages[i].msg_hdr.msg_namelen = sizeof to;
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  EXPECT_EQ(sendmmsg(fd, messages.data(), static_cast<unsigned>(messages.size()), 0),
            static_cast<int>(texts.size()));
  close(fd);
}

class SeveralListeners : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QTR1_ServerNew(&server_, 1024, 0, 0, 0), QTR1_STC_OK);
    ASSERT_EQ(QTR1_ServerListeners(server_, 1), QTR1_STC_OK);
    ASSERT_EQ(QTR1_ServerReceiveLimit(server_, 1), QTR1_STC_OK);
    const uint16_t loopback = LoopbackUdp();
    ASSERT_NE(loopback, 0);
    uint8_t bound[64];
    uint32_t bound_length = sizeof bound;
    ASSERT_EQ(QTR1_ServerBind(server_, loopback, 0, nullptr, bound, &bound_length), QTR1_STC_OK);
    uint32_t port = 0;
    ASSERT_EQ(QTR1_ExtractEndpoint(bound, bound_length, &port), QTR1_STC_OK);
    port_ = static_cast<uint16_t>(port);
    // The bind-ready event, then the binding's first send readiness.
    for (uint32_t kind : {QTR1_EVENT_BINDREADY, QTR1_EVENT_SENDREADY}) {
      uint32_t n = 0;
      QTR1_event_t* events = nullptr;
      ASSERT_EQ(QTR1_ServerListen(server_, 0, &n, &events, 5), QTR1_STC_OK);
      ASSERT_EQ(n, 1u);
      EXPECT_EQ(events[0].kind, kind);
    }
  }
  void TearDown() override {
    if (server_) QTR1_ServerDelete(server_);
  }

  // Listens until a cancel; returns the status that ended the listening.
  QTR1_stc_t ListenUntilCancelled(const std::function<void(QTR1_event_t&)>& take) {
    for (;;) {
      uint32_t n = 0;
      QTR1_event_t* events = nullptr;
      QTR1_stc_t status = QTR1_ServerListen(server_, ~QTR1_EVENT_RECEIVE, &n, &events, 5);
      for (uint32_t i = 0; i < n; ++i) take(events[i]);
      if (status != QTR1_STC_OK && status != QTR1_STC_NOTREADY) return status;
    }
  }

  // One listen: the texts of the datagrams it read.
  std::vector<std::string> ListenOnce() {
    uint32_t n = 0;
    QTR1_event_t* events = nullptr;
    std::vector<std::string> texts;
    EXPECT_EQ(QTR1_ServerListen(server_, ~QTR1_EVENT_RECEIVE, &n, &events, 5), QTR1_STC_OK);
    for (uint32_t i = 0; i < n; ++i) {
      auto* buffer = static_cast<QTR1_buffer_t*>(events[i].buffer);
      texts.emplace_back(reinterpret_cast<char*>(buffer->data), buffer->length);
    }
    return texts;
  }

  QTR1_server_t* server_ = nullptr;
  uint16_t port_ = 0;
};

std::string Text(const QTR1_event_t& event) {
  auto* buffer = static_cast<QTR1_buffer_t*>(event.buffer);
  return std::string(reinterpret_cast<char*>(buffer->data), buffer->length);
}

// Every client gets the answers to its own requests, from whichever listener read them.
// The first listener to read a datagram keeps it in hand until another listener has
// answered one: the others listen meanwhile, and its event list and buffer are its own.
TEST_F(SeveralListeners, EachListenerAnswersItsOwnDatagramsWhileTheOthersListen) {
  constexpr int kListeners = 4;
  constexpr int kClients = 8;
  constexpr int kRequests = 40;
  std::atomic<int> answered{0};
  std::atomic<bool> first_taken{false};
  std::atomic<bool> overlapped{false};
  std::mutex lock;
  std::vector<int> per_listener(kListeners, 0);
  std::vector<std::future<QTR1_stc_t>> listeners;
  for (int l = 0; l < kListeners; ++l) {
    listeners.push_back(std::async(std::launch::async, [&, l] {
      return ListenUntilCancelled([&](QTR1_event_t& event) {
        if (event.kind != QTR1_EVENT_RECEIVE) return;
        const std::string before = Text(event);
        if (!first_taken.exchange(true)) {
          const auto until = std::chrono::steady_clock::now() + 10s;
          while (answered.load() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
          overlapped = answered.load() > 0;
        }
        // The event still names this listener's datagram.
        const std::string text = Text(event);
        EXPECT_EQ(text, before);
        const std::string reply = "re:" + text;
        EXPECT_EQ(QTR1_Send(event.circuit, reply.data(), static_cast<uint32_t>(reply.size())),
                  QTR1_STC_OK);
        ++answered;
        std::lock_guard<std::mutex> hold(lock);
        ++per_listener[l];
      });
    }));
  }
  std::vector<std::future<int>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::async(std::launch::async, [&, c] {
      Client client(port_);
      int right = 0;
      for (int r = 0; r < kRequests; ++r) {
        const std::string request = std::to_string(c) + "/" + std::to_string(r);
        const std::string answer = client.Ask(request);
        EXPECT_EQ(answer, "re:" + request);
        if (answer == "re:" + request) ++right;
      }
      return right;
    }));
  }
  for (auto& client : clients) EXPECT_EQ(client.get(), kRequests);
  EXPECT_TRUE(overlapped) << "no other listener answered while one held its datagram";
  // One cancel ends every listen in progress.
  std::this_thread::sleep_for(100ms);
  {
    QTR1_ServerCancel(server_);
    for (auto& listener : listeners) {
      ASSERT_EQ(listener.wait_for(5s), std::future_status::ready);
      EXPECT_EQ(listener.get(), QTR1_STC_OPERATIONCANCELLED);
    }
  }
  int total = 0;
  int busy = 0;
  for (int n : per_listener) {
    total += n;
    if (n > 0) ++busy;
  }
  EXPECT_EQ(total, kClients * kRequests);
  EXPECT_GE(busy, 2);
}

// A listen that has had the socket to itself for a while reads a second datagram ahead of
// its receive. Another listen that comes meanwhile must not take a datagram that came
// after the one kept ahead and hand it out first: the first two listens that end, each of
// one datagram, hand out the first two that came, whichever listen read which, and the
// third comes next. (A listener of a fragmented call took such an overtaking for a lost
// fragment.)
TEST_F(SeveralListeners, AListenThatComesWhileAnotherReadsAheadDoesNotOvertakeIt) {
  constexpr int kRounds = 40;
  constexpr int kAlone = 80;  // listens alone before each round
  int overtaken = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kAlone; ++i) {
      SendTogether(port_, {"alone"});
      ASSERT_EQ(ListenOnce(), std::vector<std::string>{"alone"});
    }
    auto first = std::async(std::launch::async, [&] { return ListenOnce(); });
    std::this_thread::sleep_for(15ms);  // in its wait
    auto second = std::async(std::launch::async, [&] { return ListenOnce(); });
    std::this_thread::sleep_for(15ms);
    SendTogether(port_, {"1", "2", "3"});
    std::vector<std::string> given = first.get();
    for (const std::string& text : second.get()) given.push_back(text);
    std::sort(given.begin(), given.end());
    ASSERT_EQ(given.size(), 2u);
    if (given != std::vector<std::string>{"1", "2"}) ++overtaken;
    EXPECT_EQ(ListenOnce(), std::vector<std::string>{"3"});
  }
  EXPECT_EQ(overtaken, 0) << "of " << kRounds << " rounds";
}

// The first thread to listen (the fixture's) keeps the server's shared listen context, as a
// lone listener does: other threads' listens beside it take buffers of their own, so the
// datagram its last listen handed out stays as it came, and a cancel ends its listen in
// progress as it ends theirs.
TEST_F(SeveralListeners, TheFirstListenersEventsAndCancelsStayItsOwnBesideOtherListens) {
  SendTogether(port_, {"first"});
  uint32_t n = 0;
  QTR1_event_t* events = nullptr;
  ASSERT_EQ(QTR1_ServerListen(server_, ~QTR1_EVENT_RECEIVE, &n, &events, 5), QTR1_STC_OK);
  ASSERT_EQ(n, 1u);
  const QTR1_event_t first = events[0];
  for (const std::string text : {"a", "b", "c"}) {
    auto other = std::async(std::launch::async, [&] { return ListenOnce(); });
    SendTogether(port_, {text});
    EXPECT_EQ(other.get(), std::vector<std::string>{text});
  }
  EXPECT_EQ(Text(first), "first");

  auto other =
      std::async(std::launch::async, [&] { return ListenUntilCancelled([](QTR1_event_t&) {}); });
  std::atomic<bool> own_ended{false};
  // Cancels until this thread's listen has ended: one may come before it is in its wait.
  auto canceller = std::async(std::launch::async, [&] {
    for (int i = 0; i < 100 && !own_ended.load(); ++i) {
      std::this_thread::sleep_for(50ms);
      QTR1_ServerCancel(server_);
    }
  });
  const auto started = std::chrono::steady_clock::now();
  const QTR1_stc_t own = QTR1_ServerListen(server_, ~QTR1_EVENT_RECEIVE, &n, &events, 5);
  own_ended = true;
  EXPECT_EQ(own, QTR1_STC_OPERATIONCANCELLED);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  canceller.get();
  ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(other.get(), QTR1_STC_OPERATIONCANCELLED);
}

// A cancel while no listen is in progress ends the next listen, and only that one; a
// wake without work ends none of several listens.
TEST_F(SeveralListeners, ACancelWithNoListenEndsTheNextOneOnly) {
  QTR1_ServerCancel(server_);
  uint32_t n = 0;
  QTR1_event_t* events = nullptr;
  EXPECT_EQ(QTR1_ServerListen(server_, 0, &n, &events, 1), QTR1_STC_OPERATIONCANCELLED);
  std::vector<std::future<QTR1_stc_t>> listens;
  for (int l = 0; l < 3; ++l)
    listens.push_back(
        std::async(std::launch::async, [&] { return ListenUntilCancelled([](QTR1_event_t&) {}); }));
  for (auto& listen : listens) EXPECT_EQ(listen.wait_for(300ms), std::future_status::timeout);
  QTR1_ServerCancel(server_);
  for (auto& listen : listens) {
    ASSERT_EQ(listen.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(listen.get(), QTR1_STC_OPERATIONCANCELLED);
  }
}

}  // namespace
