// The select wait vector on its own: a synchronous wait posts into the
// caller's wait block; a wakeable one (a listener's) does so too and ends on a
// wake from another thread; an asynchronous wait that no service thread can
// take fails at once instead of leaving the caller waiting.

#include "select_wait.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qth/pthread.h"
#include "socket_fixture.h"

using namespace qtrb_test;

namespace {

// A wait block as the transport core lays it out, with room for results.
struct WaitBlock {
  QTR1_wresult_t results[4] = {};
  QTR1_wb_t block{};
  alignas(8) unsigned char private_area[128] = {};  // room for a monitor's three entries
  WaitBlock(uint32_t timeout, uint32_t flags) {
    block.timeout = timeout;
    block.result_capacity = 4;
    block.results = results;
    block.generation = 7;
    block.flags = flags;
    qth::pthread_mutex_init(&block.mutex, nullptr);
    qth::pthread_cond_init(&block.condition, nullptr);
  }
  ~WaitBlock() {
    qth::pthread_cond_destroy(&block.condition);
    qth::pthread_mutex_destroy(&block.mutex);
  }
};

class SelectWait : public ::testing::Test {
 protected:
  void SetUp() override { socket_ = bound_descriptor(QTRB_DATAGRAM, &address_); }
  void TearDown() override { QTRB_SocketDestroy(socket_); }

  // The endpoint's wait data, as `use` prepares it from the transport data.
  void prepare(bool with_queue) {
    if (with_queue)
      QTRB_SelectWait()->use(&wait_data_, &socket_);
    else
      wait_data_ = socket_;
  }

  sockaddr_in address_{};
  QTRB_asd_t* socket_ = nullptr;
  QTRB_asd_t* wait_data_ = nullptr;
  int endpoint_ = 0;  // stands for the core's binding
};

TEST_F(SelectWait, VectorLayout) {
  const QTR1_wvt_t* vector = QTRB_SelectWait();
  EXPECT_EQ(sizeof(void*), vector->endpoint_wait_length);
  EXPECT_EQ(8u, vector->fixed_private_length);
  EXPECT_NE(nullptr, vector->wait);
  EXPECT_NE(nullptr, vector->use);
  EXPECT_EQ(nullptr, vector->drop);
  EXPECT_EQ(nullptr, vector->reset);
  EXPECT_NE(nullptr, vector->end_wait);
  EXPECT_NE(nullptr, vector->wake);
}

TEST_F(SelectWait, SynchronousWaitPostsIntoTheWaitBlock) {
  prepare(true);
  DatagramPeer(address_).send("ping");
  WaitBlock wait(5, 0);
  QTR1_wentry_t entry{&wait_data_, reinterpret_cast<QTR1_bcb_t*>(&endpoint_), QTR1_WAIT_RECEIVE};
  ASSERT_EQ(0u,
            QTRB_SelectWait()->wait(1, &entry, QTR1_WAIT_RECEIVE, &wait.block, wait.private_area));
  ASSERT_EQ(1u, wait.block.result_count);
  EXPECT_EQ(reinterpret_cast<QTR1_bcb_t*>(&endpoint_), wait.results[0].endpoint);
  EXPECT_EQ(QTR1_WAIT_RECEIVE, wait.results[0].mask);
  EXPECT_EQ(0u, QTRB_SelectWait()->end_wait(&wait.block, wait.private_area, 1));

  WaitBlock none(5, 0);
  EXPECT_EQ(0u, QTRB_SelectWait()->wait(0, nullptr, 0, &none.block, none.private_area))
      << "no endpoint of this transport: nothing to do";
}

// A wait after a receive that took the only datagram sleeps until the next one comes,
// rather than returning at once for a receive that would find nothing; a wait while two
// were queued and one was taken returns at once.
TEST_F(SelectWait, WaitAfterTheLastDatagramWasTakenSleepsUntilTheNext) {
  using namespace std::chrono_literals;
  prepare(true);
  DatagramPeer peer(address_);
  QTR1_wentry_t entry{&wait_data_, reinterpret_cast<QTR1_bcb_t*>(&endpoint_), QTR1_WAIT_RECEIVE};
  const QTR1_wvt_t* vector = QTRB_SelectWait();
  auto wait_once = [&](uint32_t seconds) {
    WaitBlock wait(seconds, 0);
    vector->wait(1, &entry, QTR1_WAIT_RECEIVE, &wait.block, wait.private_area);
    return wait.block.result_count;
  };
  auto receive_one = [&] {
    char buffer[64];
    sockaddr_in from{};
    uint32_t from_length = sizeof from, received = 0;
    return QTRB_SocketRecvFrom(socket_, buffer, sizeof buffer, &received, &from, sizeof from,
                               &from_length);
  };
  peer.send("one");
  peer.send("two");
  ASSERT_EQ(1u, wait_once(5));
  ASSERT_EQ(0u, receive_one());
  EXPECT_EQ(1u, wait_once(5)) << "the second datagram is still queued";
  ASSERT_EQ(0u, receive_one());

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0u, wait_once(1)) << "nothing is queued: the wait runs out";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);

  auto later = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(100ms);
    peer.send("three");
  });
  EXPECT_EQ(1u, wait_once(5)) << "a datagram that comes during the wait ends it";
  later.get();
  EXPECT_EQ(0u, receive_one());
  EXPECT_EQ(QTR1_STC_NOTREADY, receive_one());
}

// No service queue is prepared: a wakeable wait needs none, it runs in the waiting thread.
TEST_F(SelectWait, WakeableWaitRunsInTheCallerAndEndsOnAWake) {
  using namespace std::chrono_literals;
  prepare(false);
  QTR1_wentry_t entry{&wait_data_, reinterpret_cast<QTR1_bcb_t*>(&endpoint_), QTR1_WAIT_RECEIVE};
  const QTR1_wvt_t* vector = QTRB_SelectWait();
  {
    WaitBlock wait(0, QTR1_WB_WAKEABLE);
    auto waiting = std::async(std::launch::async, [&] {
      return vector->wait(1, &entry, QTR1_WAIT_RECEIVE, &wait.block, wait.private_area);
    });
    EXPECT_EQ(std::future_status::timeout, waiting.wait_for(200ms)) << "blocks in its thread";
    vector->wake(&wait.block, wait.private_area);
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(5s));
    EXPECT_EQ(0u, waiting.get());
    EXPECT_EQ(0u, wait.block.result_count) << "woken, nothing posted";
    EXPECT_EQ(0u, vector->end_wait(&wait.block, wait.private_area, 1));
  }
  {
    WaitBlock wait(0, QTR1_WB_WAKEABLE);
    vector->wake(&wait.block, wait.private_area);
    EXPECT_EQ(0u, vector->wait(1, &entry, QTR1_WAIT_RECEIVE, &wait.block, wait.private_area))
        << "a wake that came first: no blocking at all";
    EXPECT_EQ(0u, wait.block.result_count);
  }
  {
    WaitBlock wait(0, QTR1_WB_WAKEABLE);
    auto waiting = std::async(std::launch::async, [&] {
      return vector->wait(1, &entry, QTR1_WAIT_RECEIVE, &wait.block, wait.private_area);
    });
    DatagramPeer(address_).send("ping");
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(5s));
    EXPECT_EQ(0u, waiting.get());
    ASSERT_EQ(1u, wait.block.result_count);
    EXPECT_EQ(QTR1_WAIT_RECEIVE, wait.results[0].mask);
  }
  EXPECT_EQ(0u, socket_->asdAlloc) << "every monitor let go of the socket";
}

TEST_F(SelectWait, AsynchronousWaitPostsFromAServiceThread) {
  prepare(true);
  WaitBlock wait(0, QTR1_WB_ASYNCHRONOUS);
  QTR1_wentry_t entry{&wait_data_, reinterpret_cast<QTR1_bcb_t*>(&endpoint_), QTR1_WAIT_RECEIVE};
  ASSERT_EQ(0u,
            QTRB_SelectWait()->wait(1, &entry, QTR1_WAIT_RECEIVE, &wait.block, wait.private_area))
      << "returns at once";
  DatagramPeer(address_).send("ping");
  qth::pthread_mutex_lock(&wait.block.mutex);
  while (wait.block.result_count == 0)
    qth::pthread_cond_wait(&wait.block.condition, &wait.block.mutex);
  qth::pthread_mutex_unlock(&wait.block.mutex);
  EXPECT_EQ(QTR1_WAIT_RECEIVE, wait.results[0].mask);
  EXPECT_EQ(0u, QTRB_SelectWait()->end_wait(&wait.block, wait.private_area, 1));
}

TEST_F(SelectWait, AsynchronousWaitWithoutAServiceQueueFails) {
  prepare(false);  // no endpoint was ever prepared: no "waitq" queue
  WaitBlock wait(0, QTR1_WB_ASYNCHRONOUS);
  QTR1_wentry_t entry{&wait_data_, reinterpret_cast<QTR1_bcb_t*>(&endpoint_), QTR1_WAIT_RECEIVE};
  EXPECT_EQ(QTR1_STC_NOMEMORY,
            QTRB_SelectWait()->wait(1, &entry, QTR1_WAIT_RECEIVE, &wait.block, wait.private_area));
  EXPECT_EQ(0u, QTRB_SelectWait()->end_wait(&wait.block, wait.private_area, 1))
      << "nothing left to cancel";
  // The monitor let go of the socket: three monitors can attach again.
  EXPECT_EQ(0u, socket_->asdAlloc);
}

// A server's listen waits on its connections and its listening socket at once: the waiting
// thread polls them itself, and the dispatcher never takes them on. Each wait reports the
// sockets that are ready, a connection read empty is not reported again until more
// arrives, and a wake ends a wait over all of them.
TEST(SelectWaitStreams, AListenOverConnectionsPollsThemInTheWaitingThread) {
  using namespace std::chrono_literals;
  sockaddr_in address{};
  QTRB_asd_t* listener = bound_descriptor(QTRB_STREAM, &address, QTRB_LISTENING);
  ASSERT_NE(nullptr, listener);
  int peers[2] = {-1, -1};
  QTRB_asd_t* connections[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    peers[i] = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(0, ::connect(peers[i], reinterpret_cast<sockaddr*>(&address), sizeof address));
    // Polled here: a wait through a monitor would give the listener to the dispatcher.
    pollfd ready{listener->socket, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&ready, 1, 5000));
    sockaddr_in from{};
    uint32_t from_length = 0;
    ASSERT_EQ(0u, QTRB_SocketAccept(&connections[i], listener, &from, sizeof from, &from_length));
    ASSERT_NE(nullptr, connections[i]);
  }
  int endpoints[3] = {};  // stand for the core's bindings
  QTRB_asd_t* wait_data[3] = {connections[0], connections[1], listener};
  QTR1_wentry_t entries[3];
  for (int i = 0; i < 3; ++i)
    entries[i] = QTR1_wentry_t{&wait_data[i], reinterpret_cast<QTR1_bcb_t*>(&endpoints[i]),
                               QTR1_WAIT_RECEIVE};
  const QTR1_wvt_t* vector = QTRB_SelectWait();
  auto wait_once = [&](WaitBlock& wait) {
    return vector->wait(3, entries, QTR1_WAIT_RECEIVE, &wait.block, wait.private_area);
  };
  auto receive_all = [&](QTRB_asd_t* connection) {
    char buffer[256];
    uint32_t received = 0;
    return QTRB_SocketReceive(connection, buffer, sizeof buffer, &received);
  };

  ASSERT_EQ(1, ::send(peers[1], "x", 1, 0));
  {
    WaitBlock wait(5, 0);
    ASSERT_EQ(0u, wait_once(wait));
    ASSERT_EQ(1u, wait.block.result_count) << "only the connection that has data";
    EXPECT_EQ(reinterpret_cast<QTR1_bcb_t*>(&endpoints[1]), wait.results[0].endpoint);
    EXPECT_EQ(QTR1_WAIT_RECEIVE, wait.results[0].mask);
  }
  EXPECT_EQ(0u, receive_all(connections[1]));
  {
    const auto start = std::chrono::steady_clock::now();
    WaitBlock wait(1, 0);
    EXPECT_EQ(QTR1_STC_NOTREADY, wait_once(wait));
    EXPECT_EQ(0u, wait.block.result_count) << "the connection was read empty";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms) << "the wait keeps its time-out";
  }
  {
    WaitBlock wait(0, QTR1_WB_WAKEABLE);
    auto waiting = std::async(std::launch::async, [&] { return wait_once(wait); });
    EXPECT_EQ(std::future_status::timeout, waiting.wait_for(200ms)) << "blocks in its thread";
    vector->wake(&wait.block, wait.private_area);
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(5s));
    EXPECT_EQ(0u, waiting.get());
    EXPECT_EQ(0u, wait.block.result_count) << "woken, nothing posted";
  }
  ::close(peers[0]);
  {
    WaitBlock wait(5, 0);
    ASSERT_EQ(0u, wait_once(wait));
    ASSERT_EQ(1u, wait.block.result_count) << "a peer's close is reported as readable";
    EXPECT_EQ(reinterpret_cast<QTR1_bcb_t*>(&endpoints[0]), wait.results[0].endpoint);
  }
  EXPECT_EQ(QTR1_STC_DISCONNECTED, receive_all(connections[0]));
  for (QTRB_asd_t* asd : wait_data) {
    EXPECT_FALSE(asd->selected) << "the dispatcher never watched the socket";
    EXPECT_EQ(0u, asd->asdAlloc);
  }
  ::close(peers[1]);
  for (QTRB_asd_t* connection : connections) QTRB_SocketDestroy(connection);
  QTRB_SocketDestroy(listener);
}

// A server's listen waits pass after pass on its listening socket and connections, each
// wait waking on a wake from another thread: as QTR1_ServerListen waits, in the waiting
// thread. Connections are made through the listener and accepted; plain sockets are their
// peers.
// Waits (5 s at most) until the kernel holds data for the descriptor. On a loaded machine
// what a send on loopback gave may still be on its way when the send returns, and what was
// sent to two sockets may land in either order: a test that wants both reported by one
// wait lets both land first.
void LandedOn(int descriptor) {
  pollfd ready{descriptor, POLLIN, 0};
  ASSERT_EQ(1, ::poll(&ready, 1, 5000)) << "nothing came for descriptor " << descriptor;
}

class ListenWait : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = bound_descriptor(QTRB_STREAM, &address_, QTRB_LISTENING);
    ASSERT_NE(nullptr, listener_);
  }

  void TearDown() override {
    for (int peer : peers_)
      if (peer >= 0) ::close(peer);
    for (QTRB_asd_t* connection : connections_)
      if (connection != nullptr) QTRB_SocketDestroy(connection);
    QTRB_SocketDestroy(listener_);
  }

  // Connects a peer and accepts its connection; the connection's number.
  size_t connect() {
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(0, ::connect(peer, reinterpret_cast<sockaddr*>(&address_), sizeof address_));
    // Polled here: a wait through a monitor would give the listener to the dispatcher.
    pollfd ready{listener_->socket, POLLIN, 0};
    EXPECT_EQ(1, ::poll(&ready, 1, 5000));
    sockaddr_in from{};
    uint32_t from_length = 0;
    QTRB_asd_t* connection = nullptr;
    EXPECT_EQ(0u, QTRB_SocketAccept(&connection, listener_, &from, sizeof from, &from_length));
    peers_.push_back(peer);
    connections_.push_back(connection);
    return connections_.size() - 1;
  }

  void send(size_t connection, const char* text) {
    ASSERT_EQ(static_cast<ssize_t>(strlen(text)),
              ::send(peers_[connection], text, strlen(text), MSG_NOSIGNAL));
  }
  void landed(size_t connection) { LandedOn(connections_[connection]->socket); }

  // What the connection holds, read until it would block ("" when nothing).
  std::string receive(size_t connection) {
    std::string text;
    for (;;) {
      char buffer[256];
      uint32_t received = 0;
      QTR1_stc_t status =
          QTRB_SocketReceive(connections_[connection], buffer, sizeof buffer, &received);
      if (status != 0) return text;
      text.append(buffer, received);
    }
  }

  // Closes the connection and its peer.
  void close(size_t connection) {
    ::close(peers_[connection]);
    peers_[connection] = -1;
    QTRB_SocketDestroy(connections_[connection]);
    connections_[connection] = nullptr;
  }

  // One wakeable wait of `seconds` on the connections named, each with the mask, in this
  // thread; the connections reported, in order, with their events.
  std::vector<std::pair<size_t, uint32_t>> wait(const std::vector<size_t>& named, uint32_t seconds,
                                                uint32_t mask = QTR1_WAIT_RECEIVE) {
    std::vector<QTRB_asd_t*> wait_data(named.size());
    std::vector<QTR1_wentry_t> entries(named.size());
    for (size_t i = 0; i < named.size(); ++i) {
      wait_data[i] = connections_[named[i]];
      entries[i] = QTR1_wentry_t{&wait_data[i], endpoint(named[i]), mask};
    }
    WaitBlock block(seconds, QTR1_WB_WAKEABLE);
    QTR1_stc_t status = QTRB_SelectWait()->wait(static_cast<uint32_t>(entries.size()),
                                                entries.data(), mask, &block.block, area_);
    std::vector<std::pair<size_t, uint32_t>> reported;
    for (uint32_t i = 0; i < block.block.result_count; ++i)
      reported.emplace_back(reinterpret_cast<int*>(block.results[i].endpoint) - endpoints_,
                            block.results[i].mask);
    EXPECT_EQ(reported.empty() ? QTR1_STC_NOTREADY : 0u, status);
    return reported;
  }

  QTR1_bcb_t* endpoint(size_t connection) {
    return reinterpret_cast<QTR1_bcb_t*>(&endpoints_[connection]);
  }

  using Reported = std::vector<std::pair<size_t, uint32_t>>;

  sockaddr_in address_{};
  QTRB_asd_t* listener_ = nullptr;
  std::vector<int> peers_;
  std::vector<QTRB_asd_t*> connections_;
  int endpoints_[128] = {};  // stand for the core's bindings, one per connection
  // The wait's private area, with room for a monitor's entries should a wait take one.
  alignas(8) unsigned char area_[8 + 128 * 32] = {};
};

// Ready connections are reported in the order of the wait's entries; one read empty is not
// reported again, and one whose data comes during a wait ends it.
TEST_F(ListenWait, ReportsReadyConnectionsInOrderAndEachArrivalOnce) {
  using namespace std::chrono_literals;
  for (int i = 0; i < 3; ++i) connect();
  send(2, "two");
  send(0, "zero");
  landed(0);
  landed(2);
  EXPECT_EQ((Reported{{0, QTR1_WAIT_RECEIVE}, {2, QTR1_WAIT_RECEIVE}}), wait({0, 1, 2}, 5));
  EXPECT_EQ("zero", receive(0));
  EXPECT_EQ("two", receive(2));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Reported{}, wait({0, 1, 2}, 1)) << "both were read empty";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms) << "the wait keeps its time-out";

  auto later = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(100ms);
    send(1, "one");
  });
  EXPECT_EQ((Reported{{1, QTR1_WAIT_RECEIVE}}), wait({0, 1, 2}, 5));
  later.get();
  EXPECT_EQ("one", receive(1));
  send(1, "again");
  EXPECT_EQ((Reported{{1, QTR1_WAIT_RECEIVE}}), wait({0, 1, 2}, 5))
      << "a second arrival after the connection was read empty";
  EXPECT_EQ("again", receive(1));
}

// Data that comes for a connection while the waits leave it out (its binding held, or in
// another server's listen) is reported by the first wait that names it again.
TEST_F(ListenWait, AConnectionLeftOutIsReportedByTheNextWaitThatNamesIt) {
  for (int i = 0; i < 2; ++i) connect();
  send(0, "first");
  EXPECT_EQ((Reported{{0, QTR1_WAIT_RECEIVE}}), wait({0, 1}, 5));
  EXPECT_EQ("first", receive(0));
  send(1, "while left out");
  EXPECT_EQ(Reported{}, wait({0}, 1));
  EXPECT_EQ((Reported{{1, QTR1_WAIT_RECEIVE}}), wait({0, 1}, 5));
  EXPECT_EQ("while left out", receive(1));

  send(0, "held");
  EXPECT_EQ((Reported{{0, QTR1_WAIT_SEND}}), wait({0}, 5, QTR1_WAIT_SEND))
      << "a wait for writable alone reports no data";
  EXPECT_EQ((Reported{{0, QTR1_WAIT_RECEIVE}}), wait({0}, 5))
      << "the data that came meanwhile, once a wait wants it";
  EXPECT_EQ("held", receive(0));
}

// A connection closed between two waits, and a new one that gets the same descriptor number
// and event block: the new one is waited on as itself, and the old one's close reported.
TEST_F(ListenWait, ANewConnectionOnTheNumberOfAClosedOneIsWaitedAfresh) {
  connect();
  send(0, "old");
  EXPECT_EQ((Reported{{0, QTR1_WAIT_RECEIVE}}), wait({0}, 5));
  const int number = connections_[0]->socket;
  const qtrb::EventBlock* block = connections_[0]->events;
  close(0);
  connect();
  ASSERT_EQ(number, connections_[1]->socket) << "the test needs the number taken again";
  ASSERT_EQ(block, connections_[1]->events) << "and the event block";
  EXPECT_EQ(Reported{}, wait({1}, 1)) << "nothing of the closed one's reaches the new one";
  send(1, "new");
  EXPECT_EQ((Reported{{1, QTR1_WAIT_RECEIVE}}), wait({1}, 5));
  EXPECT_EQ("new", receive(1));

  ::shutdown(peers_[1], SHUT_WR);
  Reported closed = wait({1}, 5);
  ASSERT_EQ(1u, closed.size()) << "a peer's close is reported";
  EXPECT_EQ(QTR1_WAIT_RECEIVE, closed[0].second & QTR1_WAIT_RECEIVE);
  EXPECT_EQ("", receive(1));
}

// A socket that a wait names twice (two bindings of one socket) is reported for both.
TEST_F(ListenWait, ASocketNamedTwiceIsReportedForBothEntries) {
  for (int i = 0; i < 2; ++i) connect();
  EXPECT_EQ(Reported{}, wait({0, 1, 0}, 1));
  send(0, "twice");
  EXPECT_EQ((Reported{{0, QTR1_WAIT_RECEIVE}, {0, QTR1_WAIT_RECEIVE}}), wait({0, 1, 0}, 5));
  EXPECT_EQ("twice", receive(0));
}

// Writable is reported only to a wait that wants it, at once where the socket has room.
TEST_F(ListenWait, WritableIsReportedToWaitsThatWantIt) {
  connect();
  EXPECT_EQ((Reported{{0, QTR1_WAIT_SEND}}), wait({0}, 5, QTR1_WAIT_SEND | QTR1_WAIT_RECEIVE));
  EXPECT_EQ(Reported{}, wait({0}, 1));
  EXPECT_EQ((Reported{{0, QTR1_WAIT_SEND}}), wait({0}, 5, QTR1_WAIT_SEND));
}

// A listen moves to another thread (a thread held in a request hands it on) and back: no
// arrival is lost on the way, whichever thread's wait saw it first.
TEST_F(ListenWait, AListenMovedBetweenThreadsLosesNoArrival) {
  for (int i = 0; i < 2; ++i) connect();
  send(0, "here");
  EXPECT_EQ((Reported{{0, QTR1_WAIT_RECEIVE}}), wait({0, 1}, 5));
  EXPECT_EQ("here", receive(0));
  auto there = std::async(std::launch::async, [&] {
    send(1, "there");
    Reported reported = wait({0, 1}, 5);
    std::string text = receive(1);
    return std::make_pair(reported, text);
  });
  EXPECT_EQ(std::make_pair(Reported{{1, QTR1_WAIT_RECEIVE}}, std::string("there")), there.get());
  send(1, "back");
  EXPECT_EQ((Reported{{1, QTR1_WAIT_RECEIVE}}), wait({0, 1}, 5));
  EXPECT_EQ("back", receive(1));
}

// A listen over more connections than a poll takes still waits in its thread, and its
// sockets never go to the dispatcher.
TEST_F(ListenWait, ManyConnectionsStayWithTheWaitingThread) {
  std::vector<size_t> all;
  for (int i = 0; i < 100; ++i) all.push_back(connect());
  send(97, "late in the list");
  send(3, "early");
  EXPECT_EQ((Reported{{3, QTR1_WAIT_RECEIVE}, {97, QTR1_WAIT_RECEIVE}}), wait(all, 5));
  EXPECT_EQ("early", receive(3));
  EXPECT_EQ("late in the list", receive(97));
  EXPECT_EQ(Reported{}, wait(all, 1));
  for (QTRB_asd_t* connection : connections_) {
    EXPECT_FALSE(connection->selected);
    EXPECT_EQ(0u, connection->asdAlloc) << "no monitor holds the socket";
  }
}

}  // namespace

namespace {

// A server's datagram sockets (one per family, say), made as the udp transport makes them:
// left blocking, so that a wait on one can be its receive.
class DatagramListen : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < kSockets; ++i) {
      addresses_[i] = loopback4();
      QTR1_ad_t ad{sizeof addresses_[i], &addresses_[i]};
      ASSERT_EQ(0u, QTRB_NewSocket(&sockets_[i], &qtrb::anchor().ipv4, &ad, nullptr, QTRB_DATAGRAM,
                                   QTR1_BIND_SERVER));
      std::lock_guard<qfn::Lock> hold(*sockets_[i]->stripe);
      sockets_[i]->asdFlags |= ASD_RECEIVING_WAIT;
    }
  }
  void TearDown() override {
    for (QTRB_asd_t* socket : sockets_)
      if (socket != nullptr) QTRB_SocketDestroy(socket);
  }

  void send(size_t socket, const char* text) { DatagramPeer(addresses_[socket]).send(text); }
  void landed(size_t socket) { LandedOn(sockets_[socket]->socket); }

  // The next datagram of the socket, or "" when it holds none.
  std::string receive(size_t socket) {
    char buffer[256];
    sockaddr_in from{};
    uint32_t from_length = sizeof from, received = 0;
    if (QTRB_SocketRecvFrom(sockets_[socket], buffer, sizeof buffer, &received, &from, sizeof from,
                            &from_length) != 0)
      return "";
    return std::string(buffer, received);
  }

  // One wakeable wait of `seconds` on all the sockets, as a listener's; the sockets
  // reported, in order. With a waker, it runs on another thread, which the waker may wake.
  std::vector<size_t> wait(uint32_t seconds, const std::function<void(WaitBlock&)>& waker = {}) {
    QTRB_asd_t* wait_data[kSockets];
    QTR1_wentry_t entries[kSockets];
    for (size_t i = 0; i < kSockets; ++i) {
      wait_data[i] = sockets_[i];
      entries[i] = QTR1_wentry_t{&wait_data[i], reinterpret_cast<QTR1_bcb_t*>(&endpoints_[i]),
                                 QTR1_WAIT_RECEIVE};
    }
    WaitBlock block(seconds, QTR1_WB_WAKEABLE);
    std::memset(area_, 0, sizeof area_);  // as the core clears it for every wait
    auto waiting = std::async(std::launch::async, [&] {
      return QTRB_SelectWait()->wait(kSockets, entries, QTR1_WAIT_RECEIVE, &block.block, area_);
    });
    if (waker) waker(block);
    status_ = waiting.get();
    std::vector<size_t> reported;
    for (uint32_t i = 0; i < block.block.result_count; ++i) {
      EXPECT_EQ(QTR1_WAIT_RECEIVE, block.results[i].mask);
      reported.push_back(
          static_cast<size_t>(reinterpret_cast<int*>(block.results[i].endpoint) - endpoints_));
    }
    if (!reported.empty()) {
      EXPECT_EQ(0u, status_);
    }
    return reported;
  }

  static constexpr size_t kSockets = 3;
  sockaddr_in addresses_[kSockets] = {};
  QTRB_asd_t* sockets_[kSockets] = {};
  int endpoints_[kSockets] = {};  // stand for the core's bindings
  alignas(8) unsigned char area_[8 + kSockets * 32] = {};
  QTR1_stc_t status_ = 0;  // of the last wait
};

// Whichever socket a datagram comes to during the wait, the wait ends at once and reports
// that socket; once read empty it is not reported again, and the wait keeps its time-out.
TEST_F(DatagramListen, AnArrivalOnAnySocketEndsTheWait) {
  using namespace std::chrono_literals;
  for (size_t socket : {1u, 0u, 2u, 2u, 1u}) {
    SCOPED_TRACE(socket);
    const auto start = std::chrono::steady_clock::now();
    const auto reported = wait(5, [&](WaitBlock&) {
      std::this_thread::sleep_for(50ms);
      send(socket, "arrival");
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(std::vector<size_t>{socket}, reported);
    EXPECT_EQ("arrival", receive(socket));
    EXPECT_EQ("", receive(socket));
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(std::vector<size_t>{}, wait(1)) << "every socket was read empty";
  EXPECT_EQ(QTR1_STC_NOTREADY, status_);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
}

// Datagrams that came while no wait ran, or that a receive left queued, are reported by
// the next wait at once, on every socket that holds one.
TEST_F(DatagramListen, WhatCameBetweenWaitsIsReportedAtOnce) {
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::now();
  send(1, "kept a");
  send(1, "kept b");
  EXPECT_EQ("kept a", receive(1)) << "and the next one read ahead, out of the kernel's sight";
  EXPECT_EQ(std::vector<size_t>{1}, wait(5));
  EXPECT_EQ("kept b", receive(1));
  send(0, "first");
  EXPECT_EQ(std::vector<size_t>{0}, wait(5));
  EXPECT_EQ("first", receive(0));
  send(2, "two a");
  send(2, "two b");
  send(1, "one");
  landed(1);
  landed(2);
  // A wait whose own receive ends at once may end before the watch over the other sockets
  // has looked at them, and the watch ends a wait at the first arrival it finds: one wait
  // may report one of the two. The others report what is left at once, since nothing is
  // read, and never a socket that holds nothing.
  std::set<size_t> reported;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (reported.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    const std::vector<size_t> ready = wait(5);
    ASSERT_FALSE(ready.empty()) << "a wait waited though two sockets held data";
    for (size_t socket : ready) {
      ASSERT_TRUE(socket == 1 || socket == 2) << socket << " holds nothing";
      reported.insert(socket);
    }
  }
  ASSERT_EQ((std::set<size_t>{1, 2}), reported);
  EXPECT_EQ("one", receive(1));
  EXPECT_EQ("two a", receive(2));
  EXPECT_EQ(std::vector<size_t>{2}, wait(5)) << "one is still queued";
  EXPECT_EQ("two b", receive(2));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "no wait waited";
  EXPECT_EQ(std::vector<size_t>{}, wait(1));
}

// A wake (new work, a cancel) ends the wait with nothing reported.
TEST_F(DatagramListen, AWakeEndsTheWait) {
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(std::vector<size_t>{}, wait(0, [&](WaitBlock& block) {
              std::this_thread::sleep_for(100ms);
              QTRB_SelectWait()->wake(&block.block, area_);
            }));
  EXPECT_EQ(0u, status_);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
