// The socket pipe driver's framing on a TCP connection whose other end is a
// plain socket: every packet behind a two-byte big-endian length counting
// itself, batching until a flushing send, and frames cut anywhere.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>
#include <vector>

#include "pipe_driver.h"
#include "socket_fixture.h"

using namespace qtrb_test;
using Bytes = std::vector<uint8_t>;

namespace {

// Runs the pipe driver on an accepted TCP connection while the test plays the peer with a plain
// socket, so the exact bytes on the wire can be read and forged. SetUp connects the plain socket,
// accepts it into the channel block and initializes the channel; the tests then go through send
// and receive on one side and raw_write and raw_read on the other. Many receives may not wait, so
// tests retry while the driver answers "not ready". Some tests call TearDown and SetUp themselves
// to get a fresh connection for each case.
class PipeFraming : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both blocks are cleared because a test may run SetUp again, and nothing of the previous
    // channel may carry over.
    ccb_ = QTRBP_ccb_t{};
    tcb_ = QTRBP_tcb_t{};
    sockaddr_in address{};
    listener_ = bound_descriptor(QTRB_STREAM, &address, QTRB_LISTENING);
    ASSERT_NE(listener_, nullptr);
    raw_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // One thread can connect and then accept, because the kernel completes the handshake for a
    // listening socket before accept is called.
    ASSERT_EQ(0, ::connect(raw_, reinterpret_cast<sockaddr*>(&address), sizeof address));
    uint8_t peer[28];
    uint32_t length = 0;
    ASSERT_EQ(0u, QTRB_SocketAccept(&ccb_.socket, listener_, peer, sizeof peer, &length));
    context_.family = &qtrb::anchor().ipv4;
    tcb_.registration = &context_;
    tcb_.window = 8;
    tcb_.rxbuf = tcb_.txbuf = 4096;
    record_.transport_area = &tcb_;
    record_.channel_area = &ccb_;
    record_.family = QTRI0_AddressFamily();
    ASSERT_EQ(0u, qtrbp::initialize_channel(&record_, &tcb_, &ccb_));
  }
  void TearDown() override {
    QTRBP_Driver()->delete_channel(&record_);
    if (listener_) QTRB_SocketDestroy(listener_);
    ::close(raw_);
  }

  QTR1_stc_t send(const Bytes& packet, uint32_t flag) {
    // Two bytes stay free in front of the packet for the length; the driver gets a pointer past
    // them and a size without them.
    Bytes buffer(2);
    buffer.insert(buffer.end(), packet.begin(), packet.end());
    return QTRBP_Driver()->send(&record_, buffer.data() + 2, static_cast<uint32_t>(packet.size()),
                                flag);
  }
  QTR1_stc_t receive(Bytes* packet, uint32_t size = 4096, uint32_t nonblocking = 1) {
    Bytes buffer(size + 2);
    uint32_t length = 0;
    QTR1_stc_t status =
        QTRBP_Driver()->receive(&record_, buffer.data() + 2, size, &length, nonblocking);
    // The length starts at zero, so a receive that fails without setting it yields an empty
    // packet.
    packet->assign(buffer.begin() + 2, buffer.begin() + 2 + length);
    return status;
  }
  // What the plain socket has within `ms` milliseconds.
  Bytes raw_read(int ms = 2000) {
    Bytes data;
    pollfd p{raw_, POLLIN, 0};
    // The full time applies only to the first bytes; after that, 50 ms of silence ends the read.
    // Frames sent close together are thus collected into one result.
    while (::poll(&p, 1, data.empty() ? ms : 50) > 0) {
      uint8_t chunk[8192];
      ssize_t n = ::recv(raw_, chunk, sizeof chunk, 0);
      // A closed peer stays readable forever, so without this exit the loop would spin.
      if (n <= 0) break;
      data.insert(data.end(), chunk, chunk + n);
    }
    return data;
  }
  void raw_write(const Bytes& data) {
    ASSERT_EQ(static_cast<ssize_t>(data.size()), ::write(raw_, data.data(), data.size()));
  }

  QTRB_asd_t* listener_ = nullptr;
  int raw_ = -1;
  QTRBP_context_t context_{};
  QTRBP_tcb_t tcb_{};
  QTRBP_ccb_t ccb_{};
  QTRP_handle_t record_{};
};

TEST_F(PipeFraming, APacketGoesOutBehindItsLength) {
  Bytes packet(100, 0x5A);
  ASSERT_EQ(0u, send(packet, QTRP_SEND_FLUSH));
  // 100 bytes of packet plus the two length bytes are 102, or 0x66.
  Bytes expected{0x00, 0x66};
  expected.insert(expected.end(), packet.begin(), packet.end());
  EXPECT_EQ(raw_read(), expected);
}

TEST_F(PipeFraming, UnflushedPacketsWaitForTheNextFlush) {
  ASSERT_EQ(0u, send({1, 2, 3}, 0));
  EXPECT_TRUE(raw_read(200).empty()) << "nothing on the wire yet";
  ASSERT_EQ(0u, send({4}, QTRP_SEND_FLUSH));
  EXPECT_EQ(raw_read(), (Bytes{0x00, 0x05, 1, 2, 3, 0x00, 0x03, 4}));
}

TEST_F(PipeFraming, PacketsLargerThanTheSendBufferGoOutWhole) {
  ccb_.send_size = 1000;
  // 3 x 1000 + 17 = 3017 bytes, so the length on the wire is 3019 (0x0B 0xCB), and with the
  // three-byte frame after it 3022 bytes arrive.
  Bytes packet(3 * ccb_.send_size + 17, 0x33);
  ASSERT_EQ(0u, send(packet, 0)) << "a full send buffer is transmitted without a flush";
  ASSERT_EQ(0u, send({9}, QTRP_SEND_FLUSH));
  Bytes data = raw_read();
  ASSERT_EQ(data.size(), packet.size() + 2 + 3);
  EXPECT_EQ(data[0] << 8 | data[1], static_cast<int>(packet.size() + 2));
}

TEST_F(PipeFraming, TwoFramesInOneSegmentAreTwoReceives) {
  raw_write({0x00, 0x04, 'a', 'b', 0x00, 0x03, 'c', 0x00, 0x02});
  Bytes packet;
  QTR1_stc_t status = QTR1_STC_NOTREADY;
  for (int i = 0; i < 50 && status == QTR1_STC_NOTREADY; ++i, ::usleep(20000))
    status = receive(&packet);
  ASSERT_EQ(0u, status);
  EXPECT_EQ(packet, (Bytes{'a', 'b'}));
  // No retry here: the remaining frames came in the same write as the first.
  ASSERT_EQ(0u, receive(&packet));
  EXPECT_EQ(packet, (Bytes{'c'}));
  ASSERT_EQ(0u, receive(&packet));
  EXPECT_TRUE(packet.empty()) << "a frame length of 2 is an empty packet";
  EXPECT_EQ(QTR1_STC_NOTREADY, receive(&packet)) << "nothing more: not ready, not a failure";
}

TEST_F(PipeFraming, AFrameCutIntoPiecesIsWaitedFor) {
  std::thread writer([this] {
    // The length 7 covers itself and the five letters. The first piece cuts the length field in
    // half, the second cuts the packet.
    for (Bytes piece : {Bytes{0x00}, Bytes{0x07, 'h', 'e'}, Bytes{'l', 'l', 'o'}}) {
      raw_write(piece);
      ::usleep(100000);
    }
  });
  Bytes packet;
  QTR1_stc_t status = QTR1_STC_NOTREADY;
  for (int i = 0; i < 100 && status == QTR1_STC_NOTREADY; ++i, ::usleep(5000))
    status = receive(&packet);
  // Joined before the assertion, since a failing ASSERT returns at once and destroying a thread
  // that is still joinable terminates the program.
  writer.join();
  ASSERT_EQ(0u, status) << "once a byte is taken the receive waits for the rest";
  EXPECT_EQ(packet, (Bytes{'h', 'e', 'l', 'l', 'o'}));
}

// A length counts its own two bytes, so 0 and 1 are impossible, each with its own status. 0x0D
// announces 13 - 2 = 11 bytes for a buffer of 10, which must be refused and not cut short.
TEST_F(PipeFraming, BrokenFramesAndClosedStreams) {
  struct Case {
    const char* name;
    Bytes wire;
    uint32_t size;
    QTR1_stc_t status;
  } cases[] = {
      {"length 0", {0x00, 0x00, 1, 2}, 4096, QTR1_STC_DATASTREAMINTEGRITYLOST},
      {"length 1", {0x00, 0x01, 1, 2}, 4096, QTR1_STC_PACKETSYNCLOST},
      {"beyond the buffer",
       {0x00, 0x0D, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       10,
       QTR1_STC_DATASTREAMINTEGRITYLOST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    raw_write(c.wire);
    Bytes packet;
    QTR1_stc_t status = QTR1_STC_NOTREADY;
    for (int i = 0; i < 100 && status == QTR1_STC_NOTREADY; ++i, ::usleep(5000))
      status = receive(&packet, c.size);
    EXPECT_EQ(c.status, status);
    EXPECT_TRUE(packet.empty());
  }
  // On this fresh connection the peer closes its sending side without a byte written, so the
  // stream ends between frames.
  TearDown();
  SetUp();
  ::shutdown(raw_, SHUT_WR);
  Bytes packet;
  QTR1_stc_t status = QTR1_STC_NOTREADY;
  for (int i = 0; i < 100 && status == QTR1_STC_NOTREADY; ++i, ::usleep(5000))
    status = receive(&packet);
  EXPECT_EQ(QTR1_STC_DISCONNECTED, status);
}

}  // namespace

namespace {

// Receives that may not wait keep a frame begun with the channel: a peer that trickles its
// frame holds no thread, and no byte of the frame is lost between the receives.
TEST_F(PipeFraming, AReceiveThatMayNotWaitKeepsTheFrameBegun) {
  struct Case {
    const char* name;
    std::vector<Bytes> pieces;  // written one by one, a receive after each
    Bytes packet;
  } cases[] = {
      {"cut after the length",
       {{0x00, 0x07}, {'h', 'e', 'l', 'l', 'o'}},
       {'h', 'e', 'l', 'l', 'o'}},
      {"cut inside the length", {{0x00}, {0x05, 'a', 'b'}, {'c'}}, {'a', 'b', 'c'}},
      {"one byte at a time", {{0x00}, {0x04}, {'x'}, {'y'}}, {'x', 'y'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Bytes buffer(4096 + 2);
    uint32_t length = 0;
    QTR1_stc_t status = QTR1_STC_NOTREADY;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      raw_write(c.pieces[i]);
      // Watches the driver's own descriptor until the piece has landed, so a "not ready"
      // afterwards means an incomplete frame and not a late arrival.
      pollfd p{ccb_.socket->socket, POLLIN, 0};
      ASSERT_EQ(1, ::poll(&p, 1, 2000));
      auto start = std::chrono::steady_clock::now();
      status =
          QTRBP_Driver()->receive(&record_, buffer.data() + 2, 4096, &length, QTRP_RECEIVE_NOWAIT);
      auto spent = std::chrono::steady_clock::now() - start;
      EXPECT_LT(spent, std::chrono::milliseconds(500)) << "the receive waited for the peer";
      // Every piece but the last leaves the frame incomplete; the status after the last is checked
      // below the loop.
      if (i + 1 < c.pieces.size()) EXPECT_EQ(QTR1_STC_NOTREADY, status) << "piece " << i;
    }
    ASSERT_EQ(0u, status);
    EXPECT_EQ(Bytes(buffer.begin() + 2, buffer.begin() + 2 + length), c.packet);
    raw_write({0x00, 0x03, 'z'});
    Bytes next;
    status = QTR1_STC_NOTREADY;
    for (int i = 0; i < 100 && status == QTR1_STC_NOTREADY; ++i, ::usleep(5000))
      status = receive(&next, 4096, QTRP_RECEIVE_NOWAIT);
    ASSERT_EQ(0u, status);
    EXPECT_EQ(next, (Bytes{'z'})) << "the stream stays in step after the cut frame";
  }
}

TEST_F(PipeFraming, AFrameBegunLongAgoEndsTheConnection) {
  // The length 9 promises seven bytes, but only one follows.
  raw_write({0x00, 0x09, 'a'});
  Bytes packet;
  QTR1_stc_t status = QTR1_STC_NOTREADY;
  for (int i = 0; i < 100 && ccb_.held_taken == 0; ++i, ::usleep(5000))
    status = receive(&packet, 4096, QTRP_RECEIVE_NOWAIT);
  ASSERT_EQ(QTR1_STC_NOTREADY, status);
  // Two length bytes and the 'a' are held with the channel.
  ASSERT_EQ(3u, ccb_.held_taken);
  // The peer began the frame longer ago than a receive may wait for its rest.
  ccb_.held_since = qtrbp::monotonic_seconds() - 24 * 60 * 60;
  // With this byte the frame has 4 of its 9 bytes, so it still cannot complete and the receive has
  // to judge it by its age.
  raw_write({'b'});
  ::usleep(50000);
  EXPECT_EQ(QTR1_STC_DISCONNECTED, receive(&packet, 4096, QTRP_RECEIVE_NOWAIT));
  pollfd p{raw_, POLLIN, 0};
  ASSERT_EQ(1, ::poll(&p, 1, 2000));
  char byte = 0;
  // A result of 0 is an orderly end of the stream; a reset connection would give -1.
  EXPECT_EQ(0, ::recv(raw_, &byte, 1, 0)) << "the connection is shut";
}

}  // namespace
