// Socket descriptors and the base socket vector over real loopback sockets,
// and the one mapping of system errors to status codes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "datagram_lookahead.h"
#include "socket_errors.h"
#include "socket_fixture.h"

using namespace qtrb_test;

namespace {

int option_value(QTRB_asd_t* asd, int level, int name) {
  int value = -1;
  socklen_t size = sizeof value;
  EXPECT_EQ(0, getsockopt(asd->socket, level, name, &value, &size));
  return value;
}

TEST(SocketErrors, SystemErrorsMapToStatusCodes) {
  using qtrb::SocketCall;
  struct Case {
    SocketCall call;
    int error;
    QTR1_stc_t status;
  } cases[] = {
      {SocketCall::create, EMFILE, QTR1_STC_FILEDESCRIPTORSEXHAUSTED},
      {SocketCall::create, EAFNOSUPPORT, QTR1_STC_ENDPOINTUNAVAILABLE},
      {SocketCall::bind, EADDRINUSE, QTR1_STC_ENDPOINTINUSE},
      {SocketCall::bind, EADDRNOTAVAIL, QTR1_STC_ADDRESSINACCESSIBLE},
      {SocketCall::bind, EACCES, QTR1_STC_CANTBIND},
      {SocketCall::connect, EINPROGRESS, QTR1_STC_NOTREADY},
      {SocketCall::connect, ECONNREFUSED, QTR1_STC_CONNECTIONFAILURE},
      {SocketCall::accept, EAGAIN, QTR1_STC_NOTREADY},
      {SocketCall::accept, EMFILE, QTR1_STC_FILEDESCRIPTORSEXHAUSTED},
      {SocketCall::accept, EINVAL, QTR1_STC_IOERROR},
      {SocketCall::listen, EADDRINUSE, QTR1_STC_ENDPOINTINUSE},
      {SocketCall::listen, EOPNOTSUPP, QTR1_STC_IOERROR},
      {SocketCall::stream_io, EAGAIN, QTR1_STC_NOTREADY},
      {SocketCall::stream_io, EINTR, QTR1_STC_NOTREADY},
      {SocketCall::stream_io, EPIPE, QTR1_STC_DISCONNECTED},
      {SocketCall::stream_io, ECONNRESET, QTR1_STC_DISCONNECTED},
      {SocketCall::stream_io, ETIMEDOUT, QTR1_STC_DISCONNECTED},
      {SocketCall::stream_io, ENOTCONN, QTR1_STC_DISCONNECTED},
      {SocketCall::stream_io, EFAULT, QTR1_STC_IOERROR},
      {SocketCall::send_to, EAGAIN, QTR1_STC_NOTREADY},
      {SocketCall::send_to, ECONNREFUSED, QTR1_STC_IOERROR},
      {SocketCall::recv_from, EWOULDBLOCK, QTR1_STC_NOTREADY},
      {SocketCall::get_name, ENOTCONN, QTR1_STC_IOERROR},
      {SocketCall::option, ENOPROTOOPT, QTR1_STC_SOCKETOPTIONERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(c.status, qtrb::status_of(c.call, c.error));
  }
}

TEST(SocketDescriptor, OptionsAreSkippedWhereTheyDoNotApply) {
  sockaddr_in address{};
  QTRB_asd_t* udp = bound_descriptor(QTRB_DATAGRAM, &address);
  ASSERT_NE(nullptr, udp);
  int on = 1;
  struct Case {
    int option;
    QTR1_stc_t status;
  } cases[] = {
      {OPT_NODELAY, 0},    // skipped: a datagram socket
      {OPT_KEEPALIVE, 0},  // skipped: a datagram socket
      {OPT_SECURE, QTR1_STC_SECUREENDPOINTUNAVAILABLE},
      {OPT_REPORT_REFUSALS + 1, QTR1_STC_SOCKETOPTIONINVALID},
      {OPT_DONTROUTE, 0},
      {OPT_REPORT_REFUSALS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(c.status, udp->vector->alter(udp, &on, c.option));
  }
  EXPECT_EQ(0, option_value(udp, SOL_SOCKET, SO_KEEPALIVE)) << "nothing was set";
  EXPECT_EQ(1, option_value(udp, SOL_SOCKET, SO_DONTROUTE));
  EXPECT_EQ(1, option_value(udp, IPPROTO_IP, IP_RECVERR));
  int size = 0;
  EXPECT_EQ(0u, udp->vector->query(udp, &size, OPT_RCVBUF));
  EXPECT_GT(size, 0);
  EXPECT_EQ(QTR1_STC_SOCKETOPTIONINVALID, udp->vector->query(udp, &size, OPT_REUSEADDR));

  // A family that never sets SO_REUSEADDR skips the option.
  QTRB_ipfb_t family = qtrb::anchor().ipv4;
  family.flags |= FB_NO_REUSEADDR;
  QTRB_asd_t* tcp = nullptr;
  ASSERT_EQ(0u, QTRB_SocketNewASD(&tcp, &family, QTRB_STREAM));
  EXPECT_EQ(0u, tcp->vector->alter(tcp, &on, OPT_REUSEADDR));
  EXPECT_EQ(0, option_value(tcp, SOL_SOCKET, SO_REUSEADDR));
  EXPECT_EQ(0u, QTRB_SocketDestroy(tcp));
  EXPECT_EQ(0u, QTRB_SocketDestroy(udp));
}

TEST(SocketDescriptor, ListeningSocketIsNonBlockingAndOnlyReadable) {
  sockaddr_in address{};
  QTRB_asd_t* listener = bound_descriptor(QTRB_STREAM, &address, QTRB_LISTENING);
  ASSERT_NE(nullptr, listener);
  EXPECT_EQ(QTRB_EVENT_READABLE, listener->asdMask);
  EXPECT_TRUE(fcntl(listener->socket, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(1, option_value(listener, SOL_SOCKET, SO_REUSEADDR));
  EXPECT_EQ(1, option_value(listener, SOL_SOCKET, SO_KEEPALIVE))
      << "every new socket gets keep-alive";

  sockaddr_in from{};
  uint32_t length = sizeof from;
  QTRB_asd_t* accepted = reinterpret_cast<QTRB_asd_t*>(1);
  EXPECT_EQ(QTR1_STC_NOTREADY, QTRB_SocketAccept(&accepted, listener, &from, sizeof from, &length));
  EXPECT_EQ(nullptr, accepted);

  // A second listener on the same port is refused as "in use".
  sockaddr_in same = address;
  QTR1_ad_t ad{sizeof same, &same};
  QTRB_asd_t* second = nullptr;
  EXPECT_EQ(QTR1_STC_ENDPOINTINUSE, QTRB_NewSocket(&second, &qtrb::anchor().ipv4, &ad, nullptr,
                                                   QTRB_STREAM, QTRB_LISTENING));
  EXPECT_EQ(nullptr, second);
  EXPECT_EQ(0u, QTRB_SocketDestroy(listener));
}

TEST(SocketDescriptor, StreamTransferCountsAndEndOfStream) {
  sockaddr_in address{};
  QTRB_asd_t* listener = bound_descriptor(QTRB_STREAM, &address, QTRB_LISTENING);
  ASSERT_NE(nullptr, listener);
  QTRB_asd_t* client = nullptr;
  ASSERT_EQ(0u, QTRB_SocketNewASD(&client, &qtrb::anchor().ipv4, QTRB_STREAM));
  int on = 1;
  ASSERT_EQ(0u, client->vector->alter(client, &on, OPT_NONBLOCKING));
  QTR1_stc_t status = client->vector->connect(client, &address, sizeof address);
  EXPECT_TRUE(status == 0 || status == QTR1_STC_NOTREADY) << status;
  EXPECT_TRUE(client->asdFlags & ASD_CONNECTING);
  uint32_t events = 0;
  ASSERT_EQ(0u, QTRB_SocketWait(client, 5, QTRB_EVENT_WRITABLE, &events));

  QTRB_asd_t* server = nullptr;
  ASSERT_EQ(0u, QTRB_SocketWait(listener, 5, QTRB_EVENT_READABLE, &events));
  sockaddr_in from{};
  uint32_t length = sizeof from;
  ASSERT_EQ(0u, QTRB_SocketAccept(&server, listener, &from, sizeof from, &length));
  ASSERT_EQ(0u, server->vector->alter(server, &on, OPT_NONBLOCKING));

  // Fill the connection: the send that finds no room reports not-ready
  // with nothing sent; a partial send is success with the smaller count.
  int small = 4096;
  setsockopt(client->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(server->socket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::vector<char> block(1 << 16, 'q');
  uint64_t total = 0;
  bool partial = false;
  for (int i = 0; i < 1000; ++i) {
    uint32_t sent = 12345;
    status = QTRB_SocketTransmit(client, block.data(), static_cast<uint32_t>(block.size()), &sent);
    if (status == QTR1_STC_NOTREADY) {
      EXPECT_EQ(0u, sent);
      break;
    }
    ASSERT_EQ(0u, status);
    partial = partial || sent < block.size();
    total += sent;
  }
  EXPECT_EQ(QTR1_STC_NOTREADY, status) << "the connection never filled";
  EXPECT_TRUE(partial);

  // Drain it all on the other side, then see the end of the stream.
  QTRB_SocketDestroy(client);
  uint64_t got = 0;
  for (int rounds = 0; rounds < 10000; ++rounds) {
    uint32_t received = 0;
    status =
        QTRB_SocketReceive(server, block.data(), static_cast<uint32_t>(block.size()), &received);
    if (status == QTR1_STC_NOTREADY) {
      ASSERT_EQ(0u, QTRB_SocketWait(server, 5, QTRB_EVENT_READABLE, &events));
      continue;
    }
    if (status != 0) break;
    got += received;
  }
  EXPECT_EQ(QTR1_STC_DISCONNECTED, status);
  EXPECT_EQ(total, got);
  QTRB_SocketDestroy(server);
  QTRB_SocketDestroy(listener);
}

// A plain peer connected to a listening descriptor, and the descriptor accepted for it.
// Seconds a stream case waits at most for the dispatcher's report of an arrival: waits end
// at the report, so only a loaded machine comes near it.
constexpr int kReportBound = 20;

struct StreamPair {
  QTRB_asd_t* listener = nullptr;
  QTRB_asd_t* server = nullptr;
  int peer = -1;
  ~StreamPair() {
    if (peer >= 0) ::close(peer);
    if (server) QTRB_SocketDestroy(server);
    if (listener) QTRB_SocketDestroy(listener);
  }
  bool Connect() {
    sockaddr_in address{};
    listener = bound_descriptor(QTRB_STREAM, &address, QTRB_LISTENING);
    peer = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener == nullptr || peer < 0) return false;
    if (::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    uint32_t events = 0;
    if (QTRB_SocketWait(listener, 5, QTRB_EVENT_READABLE, &events) != 0) return false;
    sockaddr_in from{};
    uint32_t length = sizeof from;
    if (QTRB_SocketAccept(&server, listener, &from, sizeof from, &length) != 0) return false;
    int on = 1;
    return server->vector->alter(server, &on, OPT_NONBLOCKING) == 0;
  }
  bool Send(const char* text) {
    return ::send(peer, text, strlen(text), MSG_NOSIGNAL) == static_cast<ssize_t>(strlen(text));
  }
  // Waits until readable, then receives into a buffer larger than what is sent. The wait
  // ends at the report; its bound only keeps a loaded machine from failing the case.
  QTR1_stc_t WaitAndReceive(std::string* text) {
    uint32_t events = 0;
    QTR1_stc_t status = QTRB_SocketWait(server, kReportBound, QTRB_EVENT_READABLE, &events);
    if (status != 0) return status;
    return Receive(text);
  }
  QTR1_stc_t Receive(std::string* text) {
    char buffer[256];
    uint32_t received = 0;
    QTR1_stc_t status = QTRB_SocketReceive(server, buffer, sizeof buffer, &received);
    text->assign(buffer, received);
    return status;
  }
  // Waits until the kernel holds the peer's end of the stream on the accepted socket (and
  // so every byte sent before it), whatever the dispatcher has reported of it yet. A poll
  // of its own takes none of the dispatcher's reports.
  bool WaitForPeerEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kReportBound);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd end{server->socket, POLLRDHUP, 0};
      const int n = ::poll(&end, 1, static_cast<int>(left.count()));
      if (n > 0 && (end.revents & POLLRDHUP)) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }
};

// A stream receive that returns less than asked for has emptied the socket: the next one
// answers "would block" without asking the kernel. What arrives afterwards is still
// reported and read, whether it came before that next receive or after it, and an end of
// stream that came with the last bytes is read rather than presumed away.
TEST(SocketDescriptor, ShortStreamReceiveTakesWhatFollowsAndTheEnd) {
  StreamPair pair;
  ASSERT_TRUE(pair.Connect());
  ASSERT_NE(nullptr, pair.server->events) << "the socket is not on the dispatcher's reports";
  std::string text;
  ASSERT_TRUE(pair.Send("abc"));
  ASSERT_EQ(0u, pair.WaitAndReceive(&text));
  EXPECT_EQ("abc", text);
  EXPECT_EQ(QTR1_STC_NOTREADY, pair.Receive(&text));

  // Bytes sent after the would-block are reported by an event of their own.
  ASSERT_TRUE(pair.Send("defg"));
  ASSERT_EQ(0u, pair.WaitAndReceive(&text));
  EXPECT_EQ("defg", text);
  // The short receive took the socket's readiness with it: a wait now sleeps until the
  // next arrival is reported, rather than returning at once on what was just read and
  // letting the receive after it presume the socket empty while new bytes sit unreported.
  uint32_t events = 0;
  EXPECT_EQ(QTR1_STC_NOTREADY, QTRB_SocketWait(pair.server, 0, QTRB_EVENT_READABLE, &events));

  // Bytes that arrive between the short receive and the next are taken by that next one.
  ASSERT_TRUE(pair.Send("hi"));
  ASSERT_EQ(0u, pair.WaitAndReceive(&text));
  // Counted before the send: on a loaded machine the report may come before this thread
  // runs again.
  uint32_t before = pair.server->events->arrivals.load();
  ASSERT_TRUE(pair.Send("jk"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kReportBound);
  while (pair.server->events->arrivals.load() == before &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_NE(before, pair.server->events->arrivals.load()) << "the arrival was never reported";
  EXPECT_EQ(0u, pair.Receive(&text));
  EXPECT_EQ("jk", text);
  EXPECT_EQ(QTR1_STC_NOTREADY, pair.Receive(&text));

  // The last bytes and the end of the stream, both in before the receive. The report of
  // "jk" above was never taken by a wait, so the wait below may return on it at once: the
  // bytes must be in the socket by then, which only the kernel can tell (on a loaded
  // machine loopback delivery may lag the send by more than any fixed pause).
  ASSERT_TRUE(pair.Send("bye"));
  ::shutdown(pair.peer, SHUT_WR);
  ASSERT_TRUE(pair.WaitForPeerEnd()) << "the end of the stream never reached the socket";
  ASSERT_EQ(0u, pair.WaitAndReceive(&text));
  EXPECT_EQ("bye", text);
  QTR1_stc_t status = pair.Receive(&text);
  if (status == QTR1_STC_NOTREADY) status = pair.WaitAndReceive(&text);
  EXPECT_EQ(QTR1_STC_DISCONNECTED, status);
}

TEST(SocketDescriptor, EmptyDatagramLeavesTheSenderLengthAlone) {
  sockaddr_in address{};
  QTRB_asd_t* udp = bound_descriptor(QTRB_DATAGRAM, &address);
  ASSERT_NE(nullptr, udp);
  DatagramPeer(address).send("");
  uint32_t events = 0;
  ASSERT_EQ(0u, QTRB_SocketWait(udp, 5, QTRB_EVENT_READABLE, &events));
  char buffer[8];
  sockaddr_in from{};
  uint32_t from_length = 4711, received = 99;
  EXPECT_EQ(0u, QTRB_SocketRecvFrom(udp, buffer, sizeof buffer, &received, &from, sizeof from,
                                    &from_length));
  EXPECT_EQ(0u, received);
  EXPECT_EQ(4711u, from_length);

  DatagramPeer(address).send("abc");
  ASSERT_EQ(0u, QTRB_SocketWait(udp, 5, QTRB_EVENT_READABLE, &events));
  EXPECT_EQ(0u, QTRB_SocketRecvFrom(udp, buffer, sizeof buffer, &received, &from, sizeof from,
                                    &from_length));
  EXPECT_EQ(3u, received);
  EXPECT_EQ(sizeof from, from_length);
  EXPECT_EQ(htonl(INADDR_LOOPBACK), from.sin_addr.s_addr);
  EXPECT_EQ(QTR1_STC_NOTREADY, QTRB_SocketRecvFrom(udp, buffer, sizeof buffer, &received, &from,
                                                   sizeof from, &from_length));
  EXPECT_EQ(0u, QTRB_SocketDestroy(udp));
}

// The empty datagrams a socket sends itself to end a wait in its receive are no peer's:
// receives leave them out, however many come together, and give what the peers sent, an
// empty datagram of a peer among it.
TEST(SocketDescriptor, ReceivesLeaveOutTheWakesASocketSendsItself) {
  sockaddr_in address{};
  QTRB_asd_t* udp = bound_descriptor(QTRB_DATAGRAM, &address);
  ASSERT_NE(nullptr, udp);
  const struct {
    int wakes_before;
    std::vector<std::string> sent;
  } cases[] = {
      {1, {"abc"}}, {2, {"abc"}}, {5, {"abc", ""}}, {3, {"", "de", "f"}}, {0, {"x", "yz"}},
  };
  for (const auto& c : cases) {
    DatagramPeer peer(address);
    for (int i = 0; i < c.wakes_before; ++i) ASSERT_TRUE(qtrb::SendOwnWake(udp));
    for (const std::string& text : c.sent) peer.send(text.c_str());
    ASSERT_TRUE(qtrb::SendOwnWake(udp));  // one behind them as well
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A receive may answer "not ready" once without asking the socket, never twice in a row
    // while datagrams wait.
    std::vector<std::string> received;
    int not_ready = 0;
    for (int attempt = 0; attempt < 12 && received.size() < c.sent.size(); ++attempt) {
      char buffer[16];
      sockaddr_in from{};
      uint32_t from_length = sizeof from, length = 0;
      QTR1_stc_t status = QTRB_SocketRecvFrom(udp, buffer, sizeof buffer, &length, &from,
                                              sizeof from, &from_length);
      if (status == QTR1_STC_NOTREADY) {
        EXPECT_LT(++not_ready, 2) << c.wakes_before << " wakes before";
        continue;
      }
      not_ready = 0;
      ASSERT_EQ(0u, status);
      received.emplace_back(buffer, length);
    }
    EXPECT_EQ(received, c.sent) << c.wakes_before << " wakes before";
    EXPECT_EQ(0, drain(udp)) << "nothing but wakes is left";
  }
  EXPECT_EQ(0u, QTRB_SocketDestroy(udp));
}

TEST(SocketDescriptor, PostingDuringAnOperationSurvivesItsWouldBlock) {
  sockaddr_in address{};
  QTRB_asd_t* udp = bound_descriptor(QTRB_DATAGRAM, &address);
  ASSERT_NE(nullptr, udp);
  // Readable was posted while a receive ran: the monitor's posting disarms
  // the bit, so the receive's would-block must not clear readiness.
  udp->asdReady = QTRB_EVENT_READABLE;
  udp->asdArmed = 0;
  QTRB_SocketReset(udp, QTRB_EVENT_READABLE);
  EXPECT_EQ(QTRB_EVENT_READABLE, udp->asdReady);
  // Without the posting, the would-block clears it.
  udp->asdArmed = QTRB_EVENT_READABLE;
  QTRB_SocketReset(udp, QTRB_EVENT_READABLE);
  EXPECT_EQ(0u, udp->asdReady);
  EXPECT_EQ(0u, udp->asdArmed);
  EXPECT_EQ(0u, QTRB_SocketDestroy(udp));
}

}  // namespace
