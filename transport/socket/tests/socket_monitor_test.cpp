// The socket monitor: edge-triggered reports, enable masks, proxies,
// detach and close while another thread waits.

#include "socket_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "socket_fixture.h"

using namespace qtrb_test;
using namespace std::chrono_literals;

namespace {

// One monitor handle, closed at the end of the scope.
class Monitor {
 public:
  explicit Monitor(uint32_t extra_closes = 0) {
    EXPECT_EQ(0u, QTRB_SocketMonitorOpen(&handle_, 0, extra_closes));
  }
  ~Monitor() {
    if (handle_ != 0) QTRB_SocketMonitorClose(handle_, 0);
  }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;
  uint32_t handle() const { return handle_; }
  void forget() { handle_ = 0; }

  QTR1_stc_t attach(QTRB_asd_t* asd, void* context, uint32_t events = QTRB_EVENT_READABLE) {
    QTRB_mse_t entry{asd, context, events};
    return QTRB_SocketMonitorAttach(handle_, &entry, 1);
  }
  QTR1_stc_t detach(QTRB_asd_t* asd) {
    QTRB_mse_t entry{asd, nullptr, 0};
    return QTRB_SocketMonitorDetach(handle_, &entry, 1);
  }
  // Waits; returns the status and the events of the first result (0 for none).
  QTR1_stc_t wait(uint32_t timeout, uint32_t* events = nullptr, void** context = nullptr) {
    QTRB_mse_t** results = nullptr;
    uint32_t count = 99;
    QTR1_stc_t status = QTRB_SocketMonitorWait(handle_, timeout, &results, &count);
    if (events != nullptr) *events = count > 0 ? results[0]->events : 0;
    if (context != nullptr) *context = count > 0 ? results[0]->context : nullptr;
    if (status != 0) {
      EXPECT_EQ(nullptr, results);
      EXPECT_EQ(0u, count);
    }
    return status;
  }

 private:
  uint32_t handle_ = 0;
};

class SocketMonitor : public ::testing::Test {
 protected:
  void SetUp() override { socket_ = bound_descriptor(QTRB_DATAGRAM, &address_); }
  void TearDown() override {
    if (socket_ != nullptr) QTRB_SocketDestroy(socket_);
  }
  sockaddr_in address_{};
  QTRB_asd_t* socket_ = nullptr;
  int context_ = 0;
};

TEST_F(SocketMonitor, ReportsEachPostingOnce) {
  DatagramPeer peer(address_);
  peer.send("early");
  Monitor m;
  ASSERT_EQ(0u, m.attach(socket_, &context_, QTRB_EVENT_READABLE | QTRB_EVENT_WRITABLE));

  uint32_t events = 0;
  void* context = nullptr;
  ASSERT_EQ(0u, m.wait(5, &events, &context))
      << "data queued before the attach is reported at once";
  EXPECT_EQ(&context_, context);
  EXPECT_TRUE(events & QTRB_EVENT_READABLE);

  // Nothing new was posted: the same readiness is not reported again,
  // unless the wait polls.
  EXPECT_EQ(QTR1_STC_NOTREADY, m.wait(1, &events)) << events;
  ASSERT_EQ(0u, m.wait(0, &events));
  EXPECT_TRUE(events & QTRB_EVENT_READABLE);

  // Reading until the socket would block clears its readiness; the next
  // datagram is a new posting.
  EXPECT_EQ(1, drain(socket_));
  auto waiter = std::async(std::launch::async, [&] {
    uint32_t seen = 0;
    QTR1_stc_t status = m.wait(10, &seen);
    return std::make_pair(status, seen);
  });
  std::this_thread::sleep_for(100ms);
  peer.send("later");
  auto [status, seen] = waiter.get();
  EXPECT_EQ(0u, status);
  EXPECT_EQ(QTRB_EVENT_READABLE, seen & QTRB_EVENT_READABLE);

  // Re-latching by hand reports readable again without new data.
  EXPECT_EQ(QTR1_STC_NOTREADY, m.wait(1));
  EXPECT_EQ(0u, QTRB_SocketMonitorReset(m.handle(), socket_, 0, QTRB_EVENT_READABLE, 0));
  ASSERT_EQ(0u, m.wait(1, &events));
  EXPECT_EQ(QTRB_EVENT_READABLE, events);

  // A poll reports what is still ready: once drained, only writable.
  EXPECT_EQ(1, drain(socket_));
  ASSERT_EQ(0u, m.wait(0, &events));
  EXPECT_EQ(QTRB_EVENT_WRITABLE, events);
}

// A receive that leaves data queued has the dispatcher look at the socket
// again before the next wait that reaps its events, so the queued data is
// posted anew; one that runs dry leaves no stale posting behind.
TEST_F(SocketMonitor, DataLeftByAReceiveIsPostedAgainButADrySocketIsNot) {
  DatagramPeer peer(address_);
  for (const char* text : {"one", "two", "three"}) peer.send(text);
  Monitor m;
  ASSERT_EQ(0u, m.attach(socket_, &context_));
  uint32_t events = 0;
  ASSERT_EQ(0u, m.wait(5, &events));
  ASSERT_EQ(QTRB_EVENT_READABLE, events);

  char buffer[64];
  sockaddr_in from{};
  uint32_t from_length = sizeof from;
  uint32_t received = 0;
  ASSERT_EQ(0u, QTRB_SocketRecvFrom(socket_, buffer, sizeof buffer, &received, &from, sizeof from,
                                    &from_length));
  // Readiness forgotten (as a would-block does) while two datagrams wait:
  // only a fresh look at the socket can post them.
  QTRB_SocketReset(socket_, QTRB_EVENT_READABLE);
  events = 0;
  EXPECT_EQ(0u, m.wait(5, &events)) << "two datagrams are still queued";
  EXPECT_EQ(QTRB_EVENT_READABLE, events);

  EXPECT_EQ(2, drain(socket_));
  EXPECT_EQ(QTR1_STC_NOTREADY, m.wait(1, &events))
      << "the socket ran dry after the receives; reported " << events;

  peer.send("four");
  events = 0;
  EXPECT_EQ(0u, m.wait(5, &events)) << "a new arrival is posted by itself";
  EXPECT_EQ(QTRB_EVENT_READABLE, events);
}

TEST_F(SocketMonitor, EnableMaskHoldsBackAndReleasesReports) {
  DatagramPeer peer(address_);
  Monitor m;
  ASSERT_EQ(0u, m.attach(socket_, &context_));
  EXPECT_EQ(QTR1_STC_NOTREADY, m.wait(0)) << "the first wait takes the socket in";
  EXPECT_EQ(0u, QTRB_SocketMonitorReset(m.handle(), socket_, 1, QTRB_EVENT_READABLE,
                                        QTRB_EVENT_READABLE));
  peer.send("held back");
  EXPECT_EQ(QTR1_STC_NOTREADY, m.wait(1));

  auto waiter = std::async(std::launch::async, [&] {
    uint32_t seen = 0;
    return std::make_pair(m.wait(10, &seen), seen);
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(0u, QTRB_SocketMonitorReset(m.handle(), socket_, 1, QTRB_EVENT_READABLE, 0));
  auto [status, seen] = waiter.get();
  EXPECT_EQ(0u, status) << "enabling a held event notifies the waiter";
  EXPECT_EQ(QTRB_EVENT_READABLE, seen);
}

TEST_F(SocketMonitor, ThreeMonitorsShareASocketAndAllWake) {
  Monitor a, b, c, d;
  ASSERT_EQ(0u, a.attach(socket_, &context_));
  ASSERT_EQ(0u, b.attach(socket_, &context_));
  ASSERT_EQ(0u, c.attach(socket_, &context_));
  EXPECT_EQ(QTR1_STC_TOOMANYWAITS, d.attach(socket_, &context_));
  EXPECT_EQ(QTR1_STC_NOTREADY, c.detach(socket_)) << "the socket's owner still holds it";

  // a drives the socket's events, b waits as its proxy.
  auto first = std::async(std::launch::async, [&] { return a.wait(10); });
  auto second = std::async(std::launch::async, [&] { return b.wait(10); });
  ASSERT_TRUE(wait_until_held(socket_, 2));
  DatagramPeer(address_).send("both");
  EXPECT_EQ(0u, first.get());
  EXPECT_EQ(0u, second.get());
}

TEST_F(SocketMonitor, OneSocketTwiceInOneMonitor) {
  DatagramPeer(address_).send("twice");
  Monitor m;
  int other = 0;
  QTRB_mse_t entries[2] = {{socket_, &context_, QTRB_EVENT_READABLE},
                           {socket_, &other, QTRB_EVENT_READABLE}};
  ASSERT_EQ(0u, QTRB_SocketMonitorAttach(m.handle(), entries, 2));
  EXPECT_EQ(2 | 4, socket_->asdAlloc) << "two slots of the descriptor";
  QTRB_mse_t** results = nullptr;
  uint32_t count = 0;
  // One entry drives the socket's events and is reported; the other
  // takes the same posting at the next wait.
  ASSERT_EQ(0u, QTRB_SocketMonitorWait(m.handle(), 5, &results, &count));
  ASSERT_EQ(1u, count);
  void* first = results[0]->context;
  ASSERT_EQ(0u, QTRB_SocketMonitorWait(m.handle(), 1, &results, &count));
  ASSERT_EQ(1u, count);
  EXPECT_NE(first, results[0]->context) << "each entry is reported with its own context";
  EXPECT_EQ(QTRB_EVENT_READABLE, results[0]->events);

  QTRB_mse_t detached{socket_, nullptr, 0};
  EXPECT_EQ(QTR1_STC_NOTREADY, QTRB_SocketMonitorDetach(m.handle(), &detached, 1));
  EXPECT_EQ(0, socket_->asdAlloc) << "one detach lets go of both slots";
  EXPECT_EQ(0u, QTRB_SocketMonitorDetach(m.handle(), &detached, 1)) << "nothing left to detach";
}

TEST_F(SocketMonitor, CloseWakesTheWaiterAndWaitsForDestruction) {
  Monitor m;
  ASSERT_EQ(0u, m.attach(socket_, &context_));
  auto waiter = std::async(std::launch::async, [&] { return m.wait(QTRB_WAIT_DEFAULT); });
  ASSERT_TRUE(wait_until_held(socket_));
  uint32_t handle = m.handle();
  m.forget();
  EXPECT_EQ(0u, QTRB_SocketMonitorClose(handle, 0));
  EXPECT_EQ(QTR1_STC_MONITORCLOSING, waiter.get());
  EXPECT_EQ(QTR1_STC_MONITORHANDLEINVALID, QTRB_SocketMonitorSignal(handle, 0));
  QTRB_mse_t entry{socket_, nullptr, 1};
  EXPECT_EQ(QTR1_STC_MONITORHANDLEINVALID, QTRB_SocketMonitorAttach(handle, &entry, 1));
  // The socket is free for other monitors again.
  Monitor other;
  EXPECT_EQ(0u, other.attach(socket_, &context_));
}

TEST_F(SocketMonitor, ExtraCloseCountsDownBeforeTheRealClose) {
  Monitor m(1);
  ASSERT_EQ(0u, m.attach(socket_, &context_));
  auto waiter = std::async(std::launch::async, [&] { return m.wait(QTRB_WAIT_DEFAULT); });
  ASSERT_TRUE(wait_until_held(socket_));
  EXPECT_EQ(0u, QTRB_SocketMonitorClose(m.handle(), 1));
  EXPECT_EQ(QTR1_STC_MONITORCLOSING, waiter.get()) << "the first close wakes the waiter";
  EXPECT_EQ(0u, QTRB_SocketMonitorSignal(m.handle(), 0)) << "the handle still lives";
  EXPECT_EQ(QTR1_STC_MONITORCLOSING, m.attach(socket_, &context_));
  // The destructor of Monitor does the second close and waits for it.
}

TEST_F(SocketMonitor, DetachAndDestroyWhileAWaitHoldsTheSocket) {
  Monitor m;
  ASSERT_EQ(0u, m.attach(socket_, &context_));
  // Nothing is readable, so the waiter sleeps owning the socket's events.
  auto waiter = std::async(std::launch::async, [&] { return m.wait(10); });
  ASSERT_TRUE(wait_until_held(socket_));
  auto started = std::chrono::steady_clock::now();
  m.detach(socket_);
  // The detach woke the waiter; whichever of it and the owner lets go last
  // frees the descriptor (ASan watches that nobody touches it after).
  QTR1_stc_t destroyed = QTRB_SocketDestroy(socket_);
  EXPECT_TRUE(destroyed == 0 || destroyed == QTR1_STC_NOTREADY) << destroyed;
  socket_ = nullptr;
  EXPECT_EQ(QTR1_STC_NOTREADY, waiter.get()) << "woken by the detach, with nothing left to report";
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(SocketMonitor, ResultStaysValidUntilTheNextWait) {
  DatagramPeer(address_).send("x");
  Monitor m;
  ASSERT_EQ(0u, m.attach(socket_, &context_));
  QTRB_mse_t** results = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0u, QTRB_SocketMonitorWait(m.handle(), 5, &results, &count));
  ASSERT_EQ(1u, count);
  m.detach(socket_);
  EXPECT_EQ(QTR1_STC_NOTREADY, QTRB_SocketDestroy(socket_))
      << "the reported entry keeps the descriptor";
  EXPECT_EQ(0u, QTRB_SocketDestroy(socket_)) << "a second destroy changes nothing";
  QTRB_asd_t* reported = results[0]->descriptor;
  socket_ = nullptr;
  EXPECT_EQ(&context_, results[0]->context);
  EXPECT_EQ(QTRB_EVENT_READABLE, results[0]->events);
  EXPECT_NE(nullptr, reported->stripe) << "the descriptor is not freed yet";

  // The last socket was detached since the previous wait: no sleep.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(QTR1_STC_NOTREADY,
            QTRB_SocketMonitorWait(m.handle(), QTRB_WAIT_DEFAULT, &results, &count));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(SocketMonitor, NotifyWithStatusEndsTheWaitWithIt) {
  Monitor m;
  ASSERT_EQ(0u, m.attach(socket_, &context_));
  auto waiter = std::async(std::launch::async, [&] { return m.wait(10); });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(0u, QTRB_SocketMonitorSignal(m.handle(), QTR1_STC_OPERATIONCANCELLED));
  EXPECT_EQ(QTR1_STC_OPERATIONCANCELLED, waiter.get());
}

TEST(SocketMonitorStream, PeerCloseIsReadableWritableAndClosed) {
  sockaddr_in address{};
  QTRB_asd_t* listener = bound_descriptor(QTRB_STREAM, &address, QTRB_LISTENING);
  ASSERT_NE(nullptr, listener);
  int peer = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(0, ::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address));

  uint32_t events = 0;
  ASSERT_EQ(0u, QTRB_SocketWait(listener, 5, QTRB_EVENT_READABLE, &events));
  EXPECT_EQ(QTRB_EVENT_READABLE, events) << "a connection to accept";
  QTRB_asd_t* connection = nullptr;
  sockaddr_in from{};
  uint32_t from_length = sizeof from;
  ASSERT_EQ(0u, QTRB_SocketAccept(&connection, listener, &from, sizeof from, &from_length));
  ASSERT_NE(nullptr, connection);
  EXPECT_EQ(sizeof from, from_length);

  const uint32_t all = QTRB_EVENT_READABLE | QTRB_EVENT_WRITABLE | QTRB_EVENT_CLOSED;
  ASSERT_EQ(0u, QTRB_SocketWait(connection, 5, all, &events));
  EXPECT_EQ(QTRB_EVENT_WRITABLE, events) << "a fresh connection can take data";
  ::close(peer);
  // Writable was reported already; what is new is the close.
  Monitor m;
  ASSERT_EQ(0u, m.attach(connection, nullptr, QTRB_EVENT_CLOSED));
  ASSERT_EQ(0u, m.wait(5, &events));
  EXPECT_EQ(QTRB_EVENT_CLOSED, events);
  EXPECT_EQ(QTR1_STC_NOTREADY, m.detach(connection)) << "the socket's owner still holds it";

  char byte;
  uint32_t received = 7;
  EXPECT_EQ(QTR1_STC_DISCONNECTED, QTRB_SocketReceive(connection, &byte, 1, &received));
  EXPECT_EQ(0u, received);
  EXPECT_EQ(QTR1_STC_NOTREADY, QTRB_SocketDestroy(connection))
      << "the monitor's last report keeps the descriptor until its next wait or close";
  EXPECT_EQ(0u, QTRB_SocketDestroy(listener));
}

}  // namespace
