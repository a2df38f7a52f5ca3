// The udp and tcp transports: what gets registered, and what their
// operations do to the endpoint's socket.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

#include "socket_fixture.h"

using namespace qtrb_test;

namespace {

// Drives the udp and tcp transport vectors over real loopback sockets, calling their operations
// through a call record as a caller of the transport would. An Endpoint joins a record to a socket
// slot that bind or accept fills; send, receive and shutdown then work on that slot, and the
// destructor closes it. Address descriptors point at the test's own sockaddr, where bind writes
// the port obtained, so the same descriptor later serves as a destination. Lengths go in as
// capacity or size and come back as the count moved, which is why they are set again before each
// call.
uint16_t protseq(const std::string& text) {
  uint16_t code = 0;
  QTR1_StringToProtseq(text.c_str(), static_cast<uint32_t>(text.size()), &code);
  return code;
}

TEST(IpTransports, RegisteredProtocolsWithoutTheSslModule) {
  struct {
    const char* text;
    uint16_t code;
  } cases[] = {
      {"ip.udp", 0x02}, {"ip.tcp", 0x12}, {"ip6.udp", 0x04}, {"ip6.tcp", 0x14},
      {"ip.ssl", 0},    {"ip6.ssl", 0},   {"ip.spipe", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, protseq(c.text)) << c.text;
  // Naming the transport before the slash adds method bits to the code; masking them off leaves
  // the same 0x12 as plain "ip.tcp".
  EXPECT_EQ(0x12, protseq("socket/ip.tcp") & QTR1_PROTSEQ_MASK);
  EXPECT_NE(0, protseq("socket/ip.tcp") & QTR1_PROTSEQ_METHOD_MASK)
      << "a named transport gives its method";
}

// A call record for an endpoint of `vector` on the IPv4 family.
struct Endpoint {
  QTRB_asd_t* socket = nullptr;
  QTR1_cr_t record{};
  explicit Endpoint(const QTR1_tvt_t* vector, uint16_t code) {
    record.transport = vector;
    record.context = &qtrb::anchor().ipv4;
    // The record keeps the address of this object's own slot. A copied Endpoint would still point
    // at the slot of the original, so keep these objects in place.
    record.endpoint_data = &socket;
    record.protseq = code;
    record.kind = QTR1_CR_ENDPOINT;
  }
  ~Endpoint() {
    // The slot stays null until bind or accept fills it, so an Endpoint that never got a socket is
    // not closed.
    if (socket != nullptr) record.transport->close(&record);
  }
  // Asks the kernel for the descriptor's flags, so it shows the socket's real state. The slot must
  // be filled first.
  bool nonblocking() const { return fcntl(socket->socket, F_GETFL) & O_NONBLOCK; }
};

// A datagram socket may stay blocking (a wait on it alone is its receive), but no receive
// of the transport waits on it: with nothing queued each one returns "not ready" at once.
TEST(IpTransports, UdpReceivesNeverWaitAndTcpBindLeavesItsSocketAsItIs) {
  sockaddr_in address = loopback4();
  QTR1_ad_t local{sizeof address, &address};
  Endpoint udp(QTRB_TransportUDP(), 0x02);
  ASSERT_EQ(0u, QTRB_TransportUDP()->bind(&udp.record, &local, nullptr, 0));
  EXPECT_NE(0, address.sin_port) << "the bound address comes back";
  // Repeated because a receive that finds nothing must leave the socket in a state where the next
  // one does not wait either.
  for (int attempt = 0; attempt < 3; ++attempt) {
    char buffer[64];
    uint32_t length = sizeof buffer;
    sockaddr_in from{};
    QTR1_ad_t source{sizeof from, &from};
    QTR1_corr_t correlator{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QTR1_STC_NOTREADY,
              QTRB_TransportUDP()->receive(&udp.record, &correlator, buffer, &length, &source))
        << "attempt " << attempt;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  }

  // The udp bind wrote its port here and the descriptor still points at this variable, so it is
  // refilled before the tcp bind uses it.
  address = loopback4();
  Endpoint tcp(QTRB_TransportTCP(), 0x12);
  ASSERT_EQ(0u, QTRB_TransportTCP()->bind(&tcp.record, &local, nullptr, 0));
  EXPECT_FALSE(tcp.nonblocking());
  QTR1_accept_t accept = nullptr;
  EXPECT_EQ(0u, QTRB_TransportTCP()->invite(&tcp.record, &accept));
  EXPECT_NE(nullptr, accept);
  EXPECT_EQ(nullptr, QTRB_TransportUDP()->connect) << "a datagram transport has no connections";
}

TEST(IpTransports, ConnectAcceptAndShutdownBothWays) {
  sockaddr_in address = loopback4();
  QTR1_ad_t local{sizeof address, &address};
  Endpoint listener(QTRB_TransportTCP(), 0x12);
  ASSERT_EQ(0u, QTRB_TransportTCP()->bind(&listener.record, &local, nullptr, QTR1_BIND_SERVER));
  QTR1_accept_t accept = nullptr;
  ASSERT_EQ(0u, QTRB_TransportTCP()->invite(&listener.record, &accept));

  sockaddr_in client_address = loopback4();
  QTR1_ad_t client_local{sizeof client_address, &client_address};
  Endpoint client(QTRB_TransportTCP(), 0x12);
  ASSERT_EQ(0u, QTRB_TransportTCP()->bind(&client.record, &client_local, nullptr, 0));
  // The listener's descriptor now carries the port that its bind obtained, which makes it the
  // address to connect to.
  ASSERT_EQ(0u, QTRB_TransportTCP()->connect(&client.record, &local));
  EXPECT_TRUE(client.nonblocking()) << "connected sockets are non-blocking";

  uint32_t events = 0;
  // Accept is called once, without a retry, so the pending connection must be visible on the
  // listener first.
  ASSERT_EQ(0u, QTRB_SocketWait(listener.socket, 5, QTRB_EVENT_READABLE, &events));
  Endpoint server(QTRB_TransportTCP(), 0x12);
  sockaddr_in peer{};
  QTR1_ad_t remote{sizeof peer, &peer};
  // Accept reads the listening socket from the listener's slot and puts the new connection into
  // the server's slot, from where the server record works like any bound one.
  ASSERT_EQ(0u, accept(&server.record, listener.record.endpoint_data, &remote));
  EXPECT_EQ(client_address.sin_port, peer.sin_port) << "the peer is the client";
  EXPECT_TRUE(server.nonblocking());

  uint32_t length = 5;
  ASSERT_EQ(0u, QTRB_TransportTCP()->send(&client.record, nullptr, "hello", &length, nullptr));
  EXPECT_EQ(5u, length);
  ASSERT_EQ(0u, QTRB_SocketWait(server.socket, 5, QTRB_EVENT_READABLE, &events));
  char buffer[16];
  length = sizeof buffer;
  ASSERT_EQ(0u, QTRB_TransportTCP()->receive(&server.record, nullptr, buffer, &length, nullptr));
  EXPECT_EQ("hello", std::string(buffer, length));

  EXPECT_EQ(0u, QTRB_TransportTCP()->shutdown(&server.record));
  length = sizeof buffer;
  QTR1_stc_t status = QTR1_STC_NOTREADY;
  // The end of the stream may reach the client a little after shutdown returns, so "not ready" is
  // retried up to 50 times. The status starts as "not ready" to get the loop going, and any other
  // result ends it.
  for (int i = 0; i < 50 && status == QTR1_STC_NOTREADY; ++i) {
    QTRB_SocketWait(client.socket, 1, QTRB_EVENT_READABLE, &events);
    status = QTRB_TransportTCP()->receive(&client.record, nullptr, buffer, &length, nullptr);
  }
  EXPECT_EQ(QTR1_STC_DISCONNECTED, status) << "the client sees the end of the stream";
  length = 1;
  EXPECT_NE(0u, QTRB_TransportTCP()->send(&server.record, nullptr, "x", &length, nullptr))
      << "nothing goes out after shutting both ways";
}

TEST(IpTransports, UdpSendsWholeDatagramsAndReportsTheSource) {
  sockaddr_in a_address = loopback4(), b_address = loopback4();
  QTR1_ad_t a_local{sizeof a_address, &a_address}, b_local{sizeof b_address, &b_address};
  Endpoint a(QTRB_TransportUDP(), 0x02), b(QTRB_TransportUDP(), 0x02);
  ASSERT_EQ(0u, QTRB_TransportUDP()->bind(&a.record, &a_local, nullptr, QTR1_BIND_SERVER));
  ASSERT_EQ(0u, QTRB_TransportUDP()->bind(&b.record, &b_local, nullptr, 0));
  uint32_t length = 4;
  // The destination is the descriptor a's bind filled in; b is never connected.
  ASSERT_EQ(0u, QTRB_TransportUDP()->send(&b.record, nullptr, "ping", &length, &a_local));
  uint32_t events = 0;
  ASSERT_EQ(0u, QTRB_SocketWait(a.socket, 5, QTRB_EVENT_READABLE, &events));
  char buffer[16];
  sockaddr_in from{};
  QTR1_ad_t source{sizeof from, &from};
  length = sizeof buffer;
  ASSERT_EQ(0u, QTRB_TransportUDP()->receive(&a.record, nullptr, buffer, &length, &source));
  EXPECT_EQ("ping", std::string(buffer, length));
  EXPECT_EQ(b_address.sin_port, from.sin_port);
  length = sizeof buffer;
  EXPECT_EQ(QTR1_STC_NOTREADY,
            QTRB_TransportUDP()->receive(&a.record, nullptr, buffer, &length, &source));
  // An empty receive also clears the length, so the capacity passed in cannot be mistaken for
  // received bytes.
  EXPECT_EQ(0u, length);
}

// Datagrams sent in one step arrive one by one with the bytes of each, the last shorter;
// what the kernel cannot take in one step is refused without sending anything.
TEST(IpTransports, UdpSendsSegmentsAsSeparateDatagrams) {
  sockaddr_in a_address = loopback4(), b_address = loopback4();
  QTR1_ad_t a_local{sizeof a_address, &a_address}, b_local{sizeof b_address, &b_address};
  Endpoint a(QTRB_TransportUDP(), 0x02), b(QTRB_TransportUDP(), 0x02);
  ASSERT_EQ(0u, QTRB_TransportUDP()->bind(&a.record, &a_local, nullptr, QTR1_BIND_SERVER));
  ASSERT_EQ(0u, QTRB_TransportUDP()->bind(&b.record, &b_local, nullptr, 0));
  ASSERT_NE(nullptr, QTRB_TransportUDP()->send_segments);
  ASSERT_EQ(nullptr, QTRB_TransportTCP()->send_segments) << "a stream has no datagrams";
  // 3 x 1000 + 7 = 3007 bytes, cut at 1000, must become four datagrams of 1000, 1000, 1000 and 7
  // bytes.
  std::string bytes;
  for (char c : {'a', 'b', 'c'}) bytes += std::string(1000, c);
  bytes += std::string(7, 'd');
  ASSERT_EQ(0u, QTRB_TransportUDP()->send_segments(
                    &b.record, bytes.data(), static_cast<uint32_t>(bytes.size()), 1000, &a_local));
  std::vector<std::string> received;
  for (;;) {
    uint32_t events = 0;
    if (QTRB_SocketWait(a.socket, 1, QTRB_EVENT_READABLE, &events) != 0) break;
    // Larger than all 3007 bytes together, so datagrams that arrived merged would show as one long
    // entry instead of being cut to size.
    char buffer[4096];
    sockaddr_in from{};
    QTR1_ad_t source{sizeof from, &from};
    uint32_t length = sizeof buffer;
    if (QTRB_TransportUDP()->receive(&a.record, nullptr, buffer, &length, &source) != 0) break;
    EXPECT_EQ(b_address.sin_port, from.sin_port);
    received.emplace_back(buffer, length);
    if (received.size() == 4) break;
  }
  EXPECT_EQ((std::vector<std::string>{std::string(1000, 'a'), std::string(1000, 'b'),
                                      std::string(1000, 'c'), std::string(7, 'd')}),
            received);

  // 650 bytes cut at 10 would be 65 datagrams.
  std::string many(65 * 10, 'x');  // more datagrams than one step takes
  EXPECT_EQ(QTR1_STC_FUNCTIONUNAVAILABLE,
            QTRB_TransportUDP()->send_segments(&b.record, many.data(),
                                               static_cast<uint32_t>(many.size()), 10, &a_local));
  char left[16];  // loopback delivers while the sender sends: anything sent is queued now
  // Reads the descriptor directly, without the transport in between. MSG_DONTWAIT is needed
  // because a udp socket may be blocking, and an empty queue would then hang the test.
  EXPECT_LT(recv(a.socket->socket, left, sizeof left, MSG_DONTWAIT), 0) << "nothing went";
}

// A refusal whose pending error a later send to another peer took first stays on the
// error queue: the next receive still reports it, with the refused destination as its
// source, and only once.
TEST(IpTransports, ARefusalWhoseErrorASendTookIsStillReported) {
  sockaddr_in closed_address = loopback4();
  {
    // Binding, asking for the port and closing again yields a loopback port where nobody listens,
    // so a datagram sent there is refused.
    int closed = ::socket(AF_INET, SOCK_DGRAM, 0);
    socklen_t size = sizeof closed_address;
    ASSERT_EQ(0, ::bind(closed, reinterpret_cast<sockaddr*>(&closed_address), size));
    ASSERT_EQ(0, ::getsockname(closed, reinterpret_cast<sockaddr*>(&closed_address), &size));
    ::close(closed);
  }
  sockaddr_in live_address = loopback4(), client_address = loopback4();
  QTR1_ad_t closed_peer{sizeof closed_address, &closed_address};
  QTR1_ad_t live_local{sizeof live_address, &live_address};
  QTR1_ad_t client_local{sizeof client_address, &client_address};
  Endpoint live(QTRB_TransportUDP(), 0x02), client(QTRB_TransportUDP(), 0x02);
  ASSERT_EQ(0u, QTRB_TransportUDP()->bind(&live.record, &live_local, nullptr, QTR1_BIND_SERVER));
  ASSERT_EQ(0u, QTRB_TransportUDP()->bind(&client.record, &client_local, nullptr, 0));
  uint32_t length = 3;
  ASSERT_EQ(0u, QTRB_TransportUDP()->send(&client.record, nullptr, "one", &length, &closed_peer));
  // No events are requested, since poll reports POLLERR regardless; it therefore wakes for the
  // refusal and not for ordinary readiness. The refusal must have arrived before the next send, or
  // that send would have no error to take.
  pollfd refused{client.socket->socket, 0, 0};
  ASSERT_EQ(1, ::poll(&refused, 1, 2000)) << "no refusal came back";
  ASSERT_TRUE(refused.revents & POLLERR);
  // This send takes the refusal's error; its datagram goes out all the same.
  length = 3;
  ASSERT_EQ(0u, QTRB_TransportUDP()->send(&client.record, nullptr, "two", &length, &live_local));
  uint32_t events = 0;
  ASSERT_EQ(0u, QTRB_SocketWait(live.socket, 5, QTRB_EVENT_READABLE, &events));
  char buffer[16];
  sockaddr_in from{};
  QTR1_ad_t source{sizeof from, &from};
  length = sizeof buffer;
  ASSERT_EQ(0u, QTRB_TransportUDP()->receive(&live.record, nullptr, buffer, &length, &source));
  // Proves that the datagram really left, and not merely that the send returned success.
  EXPECT_EQ("two", std::string(buffer, length));

  source.length = sizeof from;
  length = sizeof buffer;
  EXPECT_EQ(QTR1_STC_ENDPOINTUNAVAILABLE,
            QTRB_TransportUDP()->receive(&client.record, nullptr, buffer, &length, &source));
  // The earlier receive left the client's port in this variable, so a match shows that the failing
  // receive filled in the source itself.
  EXPECT_EQ(closed_address.sin_port, from.sin_port) << "the refused destination is the source";
  length = sizeof buffer;
  EXPECT_EQ(QTR1_STC_NOTREADY,
            QTRB_TransportUDP()->receive(&client.record, nullptr, buffer, &length, &source))
      << "reported once";
}

}  // namespace
