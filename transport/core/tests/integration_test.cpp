// The core together with the socket layer in the shared library QTR: the
// built-in families and the socket transports are there after the set-up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qtest/trace_capture.h"
#include "qtr/driver.h"
#include "qtr/qtr.h"

namespace {

// The loopback interface's code for a transport (0x0002 ip.udp, 0x0012 ip.tcp).
uint16_t LoopbackCode(uint16_t protseq) {
  uint16_t codes[128];
  uint32_t count = 128;
  EXPECT_EQ(QTR1_EnumInterfaces(&count, codes), QTR1_STC_OK);
  for (uint32_t i = 0; i < count; ++i)
    if ((codes[i] & QTR1_PROTSEQ_MASK) == protseq) return codes[i];
  return 0;
}

std::vector<std::string> Transports() {
  uint16_t codes[32];
  uint32_t count = 32;
  EXPECT_EQ(QTR1_EnumTransports(&count, codes), QTR1_STC_OK);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    char text[32];
    uint32_t size = sizeof text;
    if (QTR1_ProtseqToString(codes[i], text, &size) == QTR1_STC_OK) names.emplace_back(text, size);
  }
  return names;
}

TEST(TrcoreWithSockets, SocketTransportsRegisterInPreferenceOrder) {
  std::vector<std::string> names = Transports();
  // Newest registration first: the IPv4 family's udp and tcp before IPv6's.
  std::vector<std::string> socket_names;
  for (const std::string& name : names)
    if (name == "ip.udp" || name == "ip.tcp" || name == "ip6.udp" || name == "ip6.tcp")
      socket_names.push_back(name);
  EXPECT_EQ(socket_names, (std::vector<std::string>{"ip.udp", "ip.tcp", "ip6.udp", "ip6.tcp"}));
  struct Case {
    const char* text;
    uint16_t code;
  };
  for (Case c : {Case{"ip.tcp", 0x0012}, Case{"socket/ip.tcp", 0x0092}, Case{"ip", 0x0002},
                 Case{"ip6.udp", 0x0004}}) {
    uint16_t code = 0;
    EXPECT_EQ(QTR1_StringToProtseq(c.text, static_cast<uint32_t>(strlen(c.text)), &code),
              QTR1_STC_OK)
        << c.text;
    EXPECT_EQ(code, c.code) << c.text;
  }
}

TEST(TrcoreWithSockets, SecureProtocolsDoNotExistWithoutTheSslModule) {
  // No SSL module is loaded: ssl and spipe are neither named, described nor listed.
  struct Case {
    const char* text;
    uint16_t code;
  };
  for (Case c : {Case{"ip.ssl", 0x0032}, Case{"ip.spipe", 0x0042}, Case{"ip6.ssl", 0x0034},
                 Case{"ip6.spipe", 0x0044}}) {
    uint16_t code = 0;
    EXPECT_NE(QTR1_StringToProtseq(c.text, static_cast<uint32_t>(strlen(c.text)), &code), QTR1_STC_OK)
        << c.text;
    QTR1_queryprotseq_t record{};
    record.length = sizeof record;
    EXPECT_EQ(QTR1_QueryProtseq(c.code, &record, sizeof record), QTR1_STC_PROTSEQPROTOCOLINVALID) << c.text;
    EXPECT_EQ(record.interfaces, 0u) << c.text;
    uint8_t address[64];
    uint32_t length = sizeof address;
    std::string text = std::string(c.text) + ":#127.0.0.1";
    EXPECT_NE(QTR1_StringToAddress(0, text.data(), static_cast<uint32_t>(text.size()), 443, address, &length),
              QTR1_STC_OK)
        << c.text;
  }
  uint16_t protocols[32];
  uint32_t count = 32;
  ASSERT_EQ(QTR1_EnumProtocols(&count, protocols, 1), QTR1_STC_OK);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t protocol = protocols[i] & QTR1_PROTSEQ_PROTOCOL_MASK;
    EXPECT_TRUE(protocol != 0x30 && protocol != 0x40) << std::hex << protocols[i];
  }
  EXPECT_GT(count, 0u);
}

TEST(TrcoreWithSockets, IpAddressesConvertThroughTheFamilyVectors) {
  uint8_t record[64];
  uint32_t length = sizeof record;
  const char text[] = "ip.udp:#10.0.0.1[1918]";
  ASSERT_EQ(QTR1_StringToAddress(0, text, sizeof text - 1, 0, record, &length), QTR1_STC_OK);
  EXPECT_EQ(length, 16u);
  uint16_t code;
  memcpy(&code, record, 2);
  EXPECT_EQ(code, 2);
  char back[64];
  uint32_t back_length = sizeof back;
  uint32_t endpoint = 0;
  ASSERT_EQ(QTR1_AddressToString(record, length, back, &back_length, &endpoint), QTR1_STC_OK);
  EXPECT_EQ(std::string(back, back_length), "ip.udp:#10.0.0.1");
  EXPECT_EQ(endpoint, 1918u);
  length = sizeof record;
  const char pipe_text[] = "ip.tcp:#10.0.0.1[1918]";
  ASSERT_EQ(QTR1_StringToAddress(0, pipe_text, sizeof pipe_text - 1, 0, record, &length),
            QTR1_STC_OK);
  EXPECT_EQ(length, 18u);
}

// A new server bound to a loopback datagram port: its port, and the loopback interface's
// code for a test that binds more.
void NewLoopbackServer(QTR1_server_t** server, uint32_t* port, uint16_t* code = nullptr) {
  ASSERT_EQ(QTR1_ServerNew(server, 1024, 0, 0, 0), QTR1_STC_OK);
  const uint16_t loopback = LoopbackCode(0x0002);
  ASSERT_NE(loopback, 0);
  if (code != nullptr) *code = loopback;
  uint8_t bound[64];
  uint32_t bound_length = sizeof bound;
  ASSERT_EQ(QTR1_ServerBind(*server, loopback, 0, nullptr, bound, &bound_length), QTR1_STC_OK);
  ASSERT_EQ(QTR1_ExtractEndpoint(bound, bound_length, port), QTR1_STC_OK);
}

TEST(TrcoreWithSockets, DatagramsTravelOverLoopback) {
  QTR1_server_t* server = nullptr;
  ASSERT_EQ(QTR1_ServerNew(&server, 1024, 0, 0, 0), QTR1_STC_OK);
  // Bound on the loopback interface that the interface list selects.
  const uint16_t loopback = LoopbackCode(0x0002);
  ASSERT_NE(loopback, 0);
  uint8_t bound[64];
  uint32_t bound_length = sizeof bound;
  ASSERT_EQ(QTR1_ServerBind(server, loopback, 0, nullptr, bound, &bound_length), QTR1_STC_OK);
  char bound_text[64];
  uint32_t bound_text_length = sizeof bound_text;
  ASSERT_EQ(QTR1_AddressToString(bound, bound_length, bound_text, &bound_text_length, nullptr),
            QTR1_STC_OK);
  EXPECT_EQ(std::string(bound_text, bound_text_length), "ip.udp:#127.0.0.1");
  uint32_t port = 0;
  ASSERT_EQ(QTR1_ExtractEndpoint(bound, bound_length, &port), QTR1_STC_OK);
  std::string target = "ip.udp:#127.0.0.1[" + std::to_string(port) + "]";
  uint8_t address[64];
  uint32_t length = sizeof address;
  ASSERT_EQ(QTR1_StringToAddress(0, target.data(), static_cast<uint32_t>(target.size()), 0,
                                 address, &length),
            QTR1_STC_OK);
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, address, length, 0), QTR1_STC_OK);
  ASSERT_EQ(QTR1_Send(client, "ping", 4), QTR1_STC_OK);
  std::string received;
  for (int pass = 0; pass < 10 && received.empty(); ++pass) {
    uint32_t count = 0;
    QTR1_event_t* events = nullptr;
    ASSERT_EQ(QTR1_ServerListen(server, 0, &count, &events, 5), QTR1_STC_OK);
    for (uint32_t i = 0; i < count; ++i) {
      if (events[i].kind != QTR1_EVENT_RECEIVE) continue;
      auto* buffer = static_cast<QTR1_buffer_t*>(events[i].buffer);
      received.assign(reinterpret_cast<char*>(buffer->data), buffer->length);
    }
  }
  EXPECT_EQ(received, "ping");
  QTR1_Drop(client);
  QTR1_ServerDelete(server);
}

// The entry and exit lines this thread wrote for the named functions, in their order, as
// "function Entry" and "function Exit".
std::vector<std::string> EntriesAndExits(const std::vector<std::string>& lines,
                                         const std::vector<std::string>& functions) {
  const std::string thread = " " + std::to_string(::syscall(SYS_gettid)) + " QTR ";
  std::regex event(R"( QTR (\w+) \S+:\d+ (Entry|Exit)(: .*)?$)");
  std::vector<std::string> events;
  for (const std::string& line : lines) {
    std::smatch parts;
    if (line.find(thread) == std::string::npos || !std::regex_search(line, parts, event)) continue;
    for (const std::string& function : functions)
      if (parts[1] == function) events.push_back(function + " " + parts[2].str());
  }
  return events;
}

// Each layer a datagram passes on its way out and in writes its entry and exit, nested as
// the calls are, when entry and exit are traced; none does when they are not.
TEST(TrcoreWithSockets, EachLayerOfADatagramsWayTracesItsEntryAndExitWhenAsked) {
  QTR1_server_t* server = nullptr;
  ASSERT_EQ(QTR1_ServerNew(&server, 1024, 0, 0, 0), QTR1_STC_OK);
  uint8_t bound[64];
  uint32_t bound_length = sizeof bound;
  ASSERT_EQ(QTR1_ServerBind(server, LoopbackCode(0x0002), 0, nullptr, bound, &bound_length),
            QTR1_STC_OK);
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, bound, bound_length, 0), QTR1_STC_OK);
  const std::vector<std::string> send_layers = {"QTR1_Send", "QTR1_SendStream", "udp_sendto",
                                                "QTRB_SocketSendTo", "base_send_to"};
  const std::vector<std::string> receive_layers = {"ReceiveOn", "udp_recvfrom",
                                                   "QTRB_SocketRecvFrom", "base_recv_from"};
  const std::vector<std::string> circuit_steps = {"NewCircuit", "EnrollCCB", "DropCCB",
                                                  "DeleteCircuit"};
  const std::vector<std::string> listen_steps = {"QTR1_ServerListen", "QTR1_ReserveBuffers",
                                                 "QTRB_SocketDropASD"};
  // Each listen reserves its buffers first; its wait lets go of the socket it used, once a
  // wait. The number of listens a datagram takes is the scheduler's.
  auto listens_nest = [](const std::vector<std::string>& events) {
    size_t at = 0;
    int listens = 0;
    int drops = 0;
    auto next_is = [&](const char* event) {
      if (at == events.size() || events[at] != event) return false;
      ++at;
      return true;
    };
    while (at < events.size()) {
      if (!next_is("QTR1_ServerListen Entry") || !next_is("QTR1_ReserveBuffers Entry") ||
          !next_is("QTR1_ReserveBuffers Exit"))
        return false;
      while (next_is("QTRB_SocketDropASD Entry")) {
        if (!next_is("QTRB_SocketDropASD Exit")) return false;
        ++drops;
      }
      if (!next_is("QTR1_ServerListen Exit")) return false;
      ++listens;
    }
    return listens > 0 && drops > 0;
  };
  // The calls nested: every entry in order, then every exit in the reverse order.
  auto nested = [](const std::vector<std::string>& layers) {
    std::vector<std::string> events;
    for (const std::string& layer : layers) events.push_back(layer + " Entry");
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer)
      events.push_back(*layer + " Exit");
    return events;
  };
  // One datagram sent and listened for.
  auto round_trip = [&](const std::string& text) {
    ASSERT_EQ(QTR1_Send(client, text.data(), static_cast<uint32_t>(text.size())), QTR1_STC_OK);
    std::string received;
    for (int pass = 0; pass < 10 && received.empty(); ++pass) {
      uint32_t count = 0;
      QTR1_event_t* events = nullptr;
      ASSERT_EQ(QTR1_ServerListen(server, 0, &count, &events, 5), QTR1_STC_OK);
      for (uint32_t i = 0; i < count; ++i)
        if (events[i].kind == QTR1_EVENT_RECEIVE) {
          auto* buffer = static_cast<QTR1_buffer_t*>(events[i].buffer);
          received.assign(reinterpret_cast<char*>(buffer->data), buffer->length);
        }
    }
    ASSERT_EQ(received, text);
  };
  for (const bool traced : {true, false}) {
    qtest::TraceCapture trace(traced ? "ERROR (COMP:QTR EE)" : "ERROR (COMP:QTR FLOW)");
    round_trip("ping");
    const std::vector<std::string> sent = EntriesAndExits(trace.Lines(), send_layers);
    const std::vector<std::string> first = EntriesAndExits(trace.Lines(), receive_layers);
    const std::vector<std::string> listened = EntriesAndExits(trace.Lines(), listen_steps);
    // The next listen lets go of the first datagram's circuit.
    round_trip("pong");
    const std::vector<std::string> circuit_events = EntriesAndExits(trace.Lines(), circuit_steps);
    if (!traced) {
      EXPECT_TRUE(sent.empty() && first.empty() && circuit_events.empty() && listened.empty())
          << trace.Text();
      continue;
    }
    EXPECT_EQ(sent, nested(send_layers));
    // The datagram's receive, then the receive that finds nothing more.
    std::vector<std::string> receives = nested(receive_layers);
    const std::vector<std::string> again = receives;
    receives.insert(receives.end(), again.begin(), again.end());
    EXPECT_EQ(first, receives);
    EXPECT_TRUE(listens_nest(listened)) << trace.Text();
    // A circuit made and enrolled for each datagram; the first one dropped and deleted.
    std::vector<std::string> steps;
    for (const char* step :
         {"NewCircuit", "EnrollCCB", "DropCCB", "DeleteCircuit", "NewCircuit", "EnrollCCB"}) {
      steps.push_back(std::string(step) + " Entry");
      steps.push_back(std::string(step) + " Exit");
    }
    // A delete runs inside its drop.
    std::swap(steps[5], steps[6]);
    std::swap(steps[6], steps[7]);
    EXPECT_EQ(circuit_events, steps) << trace.Text();
  }
  QTR1_Drop(client);
  QTR1_ServerDelete(server);
}

// With a receive limit of one, each listen returns one of the datagrams that wait, in the
// order they came, without waiting for more; without a limit one listen takes them all.
TEST(TrcoreWithSockets, AReceiveLimitLeavesTheRestForTheNextListen) {
  QTR1_server_t* server = nullptr;
  uint32_t port = 0;
  ASSERT_NO_FATAL_FAILURE(NewLoopbackServer(&server, &port));
  std::string target = "ip.udp:#127.0.0.1[" + std::to_string(port) + "]";
  uint8_t address[64];
  uint32_t length = sizeof address;
  ASSERT_EQ(QTR1_StringToAddress(0, target.data(), static_cast<uint32_t>(target.size()), 0, address,
                                 &length),
            QTR1_STC_OK);
  QTR1_ccb_t* client = nullptr;
  ASSERT_EQ(QTR1_Call(&client, address, length, 0), QTR1_STC_OK);
  // One listen passes the bind-ready event and leaves the binding in the listen set.
  auto listen = [&] {
    std::vector<std::string> received;
    uint32_t n = 0;
    QTR1_event_t* events = nullptr;
    EXPECT_EQ(QTR1_ServerListen(server, 0, &n, &events, 5), QTR1_STC_OK);
    for (uint32_t i = 0; i < n; ++i) {
      if (events[i].kind != QTR1_EVENT_RECEIVE) continue;
      auto* buffer = static_cast<QTR1_buffer_t*>(events[i].buffer);
      received.emplace_back(reinterpret_cast<char*>(buffer->data), buffer->length);
    }
    return received;
  };
  ASSERT_EQ(QTR1_Send(client, "first", 5), QTR1_STC_OK);
  std::vector<std::string> got;
  for (int pass = 0; pass < 10 && got.empty(); ++pass) got = listen();
  ASSERT_EQ(got, std::vector<std::string>{"first"});
  const struct {
    uint32_t limit;
    std::vector<std::vector<std::string>> passes;
  } cases[] = {
      {1, {{"a"}, {"b"}, {"c"}}},
      {0, {{"a", "b", "c"}}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(QTR1_ServerReceiveLimit(server, c.limit), QTR1_STC_OK);
    for (const char* text : {"a", "b", "c"}) ASSERT_EQ(QTR1_Send(client, text, 1), QTR1_STC_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all three have arrived
    for (const auto& pass : c.passes) EXPECT_EQ(listen(), pass) << "limit " << c.limit;
  }
  QTR1_Drop(client);
  QTR1_ServerDelete(server);
}

// A plain UDP socket on loopback, as the peer of a transport call.
struct PlainPeer {
  int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  uint16_t port = 0;
  PlainPeer() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    timeval limit{5, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~PlainPeer() { Close(); }
  void Close() {
    if (socket >= 0) close(socket);
    socket = -1;
  }
  // Answers the next datagram with reply.
  std::string Answer(const std::string& reply) {
    char data[512];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    ssize_t n = recvfrom(socket, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &size);
    if (n < 0) return "";
    sendto(socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    return std::string(data, static_cast<size_t>(n));
  }
};

QTR1_ccb_t* CallLoopback(uint16_t port) {
  std::string target = "ip.udp:#127.0.0.1[" + std::to_string(port) + "]";
  uint8_t address[64];
  uint32_t length = sizeof address;
  EXPECT_EQ(QTR1_StringToAddress(0, target.data(), static_cast<uint32_t>(target.size()), 0, address,
                                 &length),
            QTR1_STC_OK);
  QTR1_ccb_t* circuit = nullptr;
  EXPECT_EQ(QTR1_Call(&circuit, address, length, 0), QTR1_STC_OK);
  return circuit;
}

// The next receive on the call's binding after a wait of at most 3 s.
QTR1_stc_t ReceiveAfterWait(QTR1_ccb_t* circuit, QTR1_ccb_t** from, std::string* data) {
  for (int pass = 0; pass < 3; ++pass) {
    if (QTR1_Wait(circuit, QTR1_WAIT_RECEIVE, 1) != QTR1_STC_OK) continue;
    char buffer[512];
    uint32_t length = sizeof buffer;
    QTR1_stc_t status = QTR1_Receive(circuit->binding, from, buffer, &length);
    if (status == QTR1_STC_NOTREADY) continue;
    if (status == QTR1_STC_OK) data->assign(buffer, length);
    return status;
  }
  return QTR1_STC_NOTREADY;
}

// A client's datagram refused by a closed port is reported on the call's own
// circuit, which stays usable; a refusal left on a socket that another call
// reuses, for a peer that call does not talk to, is not reported to it, and
// does not keep that call's datagrams from going out.
TEST(TrcoreWithSockets, RefusedDatagramsAreReportedToTheirCallOnly) {
  PlainPeer closed;
  const uint16_t closed_port = closed.port;
  closed.Close();

  QTR1_ccb_t* refused = CallLoopback(closed_port);
  ASSERT_NE(refused, nullptr);
  ASSERT_EQ(QTR1_Send(refused, "who", 3), QTR1_STC_OK);
  QTR1_ccb_t* from = nullptr;
  std::string data;
  EXPECT_EQ(ReceiveAfterWait(refused, &from, &data), QTR1_STC_ENDPOINTUNAVAILABLE);
  EXPECT_EQ(from, refused);
  // Still open: the call may send again, and hears of the next refusal too.
  ASSERT_EQ(QTR1_Send(refused, "who", 3), QTR1_STC_OK);
  from = nullptr;
  EXPECT_EQ(ReceiveAfterWait(refused, &from, &data), QTR1_STC_ENDPOINTUNAVAILABLE);

  // One more refusal, left unread on the socket when the call ends.
  ASSERT_EQ(QTR1_Send(refused, "who", 3), QTR1_STC_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  QTR1_bcb_t* socket_used = refused->binding;
  QTR1_Drop(refused);

  PlainPeer live;
  QTR1_ccb_t* call = CallLoopback(live.port);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->binding, socket_used) << "the binding was not reused";
  ASSERT_EQ(QTR1_Send(call, "hello", 5), QTR1_STC_OK);
  EXPECT_EQ(live.Answer("answer"), "hello");
  from = nullptr;
  EXPECT_EQ(ReceiveAfterWait(call, &from, &data), QTR1_STC_OK);
  EXPECT_EQ(data, "answer");
  EXPECT_EQ(from, call);
  QTR1_Drop(call);
}

}  // namespace

namespace {

// Sends the datagrams to `to` from the peer's socket, back to back.
void SendAll(PlainPeer& peer, uint16_t to, const std::vector<std::string>& datagrams) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(to);
  for (const std::string& datagram : datagrams)
    ASSERT_EQ(sendto(peer.socket, datagram.data(), datagram.size(), 0,
                     reinterpret_cast<sockaddr*>(&address), sizeof address),
              static_cast<ssize_t>(datagram.size()));
}

// The next datagram the peer got, and the port it came from.
uint16_t ReceiveFrom(PlainPeer& peer, std::string* data) {
  char area[512];
  sockaddr_in from{};
  socklen_t size = sizeof from;
  ssize_t n =
      recvfrom(peer.socket, area, sizeof area, 0, reinterpret_cast<sockaddr*>(&from), &size);
  if (n < 0) return 0;
  data->assign(area, static_cast<size_t>(n));
  return ntohs(from.sin_port);
}

// A call's wait lasts its time-out when nothing comes, and a wait that ends on an arrival
// leaves every datagram that came to the receives after it, in order, cut to the receive's
// buffer as the socket cuts it; a receive after the last one finds nothing, and a datagram
// that comes later is received after the next wait.
TEST(TrcoreWithSockets, ACallsWaitLastsItsTimeAndLeavesWhatCameToTheReceives) {
  PlainPeer peer;
  QTR1_ccb_t* call = CallLoopback(peer.port);
  ASSERT_NE(call, nullptr);
  ASSERT_EQ(QTR1_Send(call, "hello", 5), QTR1_STC_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(QTR1_Wait(call, QTR1_WAIT_RECEIVE, 1), QTR1_STC_NOTREADY);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(950));
  EXPECT_LT(waited, std::chrono::seconds(3));
  std::string hello;
  const uint16_t port = ReceiveFrom(peer, &hello);
  EXPECT_EQ(hello, "hello");
  ASSERT_NE(port, 0);
  SendAll(peer, port, {""});
  // The empty answer came during no wait: the next wait reports it at once.
  ASSERT_EQ(QTR1_Wait(call, QTR1_WAIT_RECEIVE, 1), QTR1_STC_OK);
  char buffer[512];
  uint32_t length = sizeof buffer;
  EXPECT_EQ(QTR1_ReceiveOn(call, buffer, &length), QTR1_STC_OK);
  EXPECT_EQ(length, 0u);

  const struct {
    std::vector<std::string> datagrams;
    uint32_t buffer;
    std::vector<std::string> received;
  } cases[] = {
      {{"one"}, 64, {"one"}},
      {{"one", "two"}, 64, {"one", "two"}},
      {{"one", "two", "three", "four"}, 64, {"one", "two", "three", "four"}},
      {{"abcdefgh", "ijklmnop", "qrstuvwx"}, 4, {"abcd", "ijkl", "qrst"}},
      {{std::string(9000, 'x'), "tail"}, 9000, {std::string(9000, 'x'), "tail"}},
  };
  for (const auto& c : cases) {
    SendAll(peer, port, c.datagrams);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all of them have arrived
    ASSERT_EQ(QTR1_Wait(call, QTR1_WAIT_RECEIVE, 1), QTR1_STC_OK);
    std::vector<std::string> received;
    std::vector<char> area(c.buffer);
    for (size_t i = 0; i < c.datagrams.size() + 2; ++i) {
      length = c.buffer;
      const QTR1_stc_t status = QTR1_ReceiveOn(call, area.data(), &length);
      if (status == QTR1_STC_NOTREADY) continue;  // at most once before the socket is asked
      ASSERT_EQ(status, QTR1_STC_OK);
      received.emplace_back(area.data(), length);
    }
    EXPECT_EQ(received, c.received) << c.datagrams.size() << " datagrams";
  }

  SendAll(peer, port, {"later"});
  QTR1_ccb_t* from = nullptr;
  std::string data;
  EXPECT_EQ(ReceiveAfterWait(call, &from, &data), QTR1_STC_OK);
  EXPECT_EQ(data, "later");
  QTR1_Drop(call);
}

// Datagrams of several senders that wait on a server's socket together are taken by the
// listens, in the order they came, each on its own sender's circuit.
TEST(TrcoreWithSockets, ListensTakeTheDatagramsOfSeveralSendersInOrder) {
  QTR1_server_t* server = nullptr;
  uint32_t port = 0;
  ASSERT_NO_FATAL_FAILURE(NewLoopbackServer(&server, &port));
  // What each listen took: its circuit and text, with the listen's number.
  struct Taken {
    int listen;
    QTR1_ccb_t* circuit;
    std::string text;
  };
  std::vector<Taken> received;
  int listens = 0;
  auto listen = [&] {
    uint32_t n = 0;
    QTR1_event_t* events = nullptr;
    EXPECT_EQ(QTR1_ServerListen(server, 0, &n, &events, 5), QTR1_STC_OK);
    for (uint32_t i = 0; i < n; ++i) {
      if (events[i].kind != QTR1_EVENT_RECEIVE) continue;
      auto* buffer = static_cast<QTR1_buffer_t*>(events[i].buffer);
      received.push_back(Taken{listens, events[i].circuit,
                               std::string(reinterpret_cast<char*>(buffer->data), buffer->length)});
    }
    ++listens;
  };
  listen();  // the bind-ready event
  PlainPeer peers[3];
  const int kRounds = 3;
  for (int round = 0; round < kRounds; ++round)
    for (int p = 0; p < 3; ++p)
      SendAll(peers[p], static_cast<uint16_t>(port),
              {std::to_string(p) + "/" + std::to_string(round)});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all of them have arrived
  // A listen takes as many as its buffers hold; the next one takes the rest without waiting
  // for more.
  for (int pass = 0; pass < 4 && received.size() < 3u * kRounds; ++pass) listen();
  ASSERT_EQ(received.size(), 3u * kRounds);
  for (size_t i = 0; i < received.size(); ++i) {
    const size_t sender = i % 3;
    EXPECT_EQ(received[i].text, std::to_string(sender) + "/" + std::to_string(i / 3));
    // Within one listen, a sender's datagrams share its circuit and no one else's.
    for (size_t j = 0; j < i; ++j) {
      if (received[j].listen != received[i].listen) continue;
      if (j % 3 == sender)
        EXPECT_EQ(received[j].circuit, received[i].circuit) << i << " " << j;
      else
        EXPECT_NE(received[j].circuit, received[i].circuit) << i << " " << j;
    }
  }
  QTR1_ServerDelete(server);
}

// A server's datagram binding makes a circuit for each datagram's sender and lets it go at
// the listen after the one that returned it; the circuit made next, in the same place or
// not, is its own sender's alone: that sender's address, none of the context its user gave
// the last one, and an answer on it reaches that sender, not the last one.
TEST(TrcoreWithSockets, TheNextSendersCircuitKeepsNothingOfTheLastOne) {
  QTR1_server_t* server = nullptr;
  uint32_t port = 0;
  ASSERT_NO_FATAL_FAILURE(NewLoopbackServer(&server, &port));
  // The circuit and text of the next datagram a listen returns.
  auto next_datagram = [&](std::string* text) -> QTR1_ccb_t* {
    for (int pass = 0; pass < 5; ++pass) {
      uint32_t n = 0;
      QTR1_event_t* events = nullptr;
      if (QTR1_ServerListen(server, 0, &n, &events, 5) != QTR1_STC_OK) continue;
      for (uint32_t i = 0; i < n; ++i) {
        if (events[i].kind != QTR1_EVENT_RECEIVE) continue;
        auto* buffer = static_cast<QTR1_buffer_t*>(events[i].buffer);
        text->assign(reinterpret_cast<char*>(buffer->data), buffer->length);
        return events[i].circuit;
      }
    }
    return nullptr;
  };
  PlainPeer peers[2];
  // The same sender twice in a row, then the other one, and back.
  const int senders[] = {0, 0, 1, 0, 1, 1};
  int markers[6] = {};
  QTR1_ccb_t* last = nullptr;
  bool same_place = false;
  for (int round = 0; round < 6; ++round) {
    PlainPeer& sender = peers[senders[round]];
    PlainPeer& other = peers[1 - senders[round]];
    const std::string text = "datagram " + std::to_string(round);
    SendAll(sender, static_cast<uint16_t>(port), {text});
    std::string received;
    QTR1_ccb_t* circuit = next_datagram(&received);
    ASSERT_NE(circuit, nullptr) << round;
    EXPECT_EQ(received, text);
    same_place = same_place || circuit == last;
    EXPECT_EQ(circuit->user_context, nullptr) << round;
    uint32_t from = 0;
    ASSERT_EQ(QTR1_ExtractEndpoint(circuit->address, circuit->address_length, &from), QTR1_STC_OK);
    EXPECT_EQ(from, sender.port) << round;
    const std::string answer = "answer " + std::to_string(round);
    ASSERT_EQ(QTR1_Send(circuit, answer.data(), static_cast<uint32_t>(answer.size())), QTR1_STC_OK);
    std::string heard;
    EXPECT_EQ(ReceiveFrom(sender, &heard), port) << round;
    EXPECT_EQ(heard, answer);
    char area[64];
    EXPECT_LT(recv(other.socket, area, sizeof area, MSG_DONTWAIT), 0) << round;
    // What the user keeps on the circuit until the next listen lets it go.
    circuit->user_context = &markers[round];
    last = circuit;
  }
  // A sender's circuit is made anew at each datagram, so that the rounds went through
  // circuits made where an earlier one was.
  EXPECT_TRUE(same_place);
  QTR1_ServerDelete(server);
}

}  // namespace

namespace {

// A listen on one datagram socket blocks in the socket's receive; its wakers still reach it
// at once (well within the receive's slice of a second): a cancel ends it, a binding made
// from another thread is announced. The wake never shows as a datagram, while an empty
// datagram of a peer still does.
TEST(TrcoreWithSockets, AListenInItsSocketsReceiveIsWokenAtOnce) {
  QTR1_server_t* server = nullptr;
  uint32_t port = 0;
  uint16_t loopback = 0;
  ASSERT_NO_FATAL_FAILURE(NewLoopbackServer(&server, &port, &loopback));
  struct Listened {
    QTR1_stc_t status;
    std::vector<uint32_t> kinds;
    std::vector<uint32_t> lengths;
  };
  auto listen = [&](uint32_t timeout) {
    Listened out{};
    uint32_t n = 0;
    QTR1_event_t* events = nullptr;
    out.status = QTR1_ServerListen(server, 0, &n, &events, timeout);
    for (uint32_t i = 0; i < n; ++i) {
      out.kinds.push_back(events[i].kind);
      if (events[i].kind == QTR1_EVENT_RECEIVE)
        out.lengths.push_back(static_cast<QTR1_buffer_t*>(events[i].buffer)->length);
    }
    return out;
  };
  EXPECT_EQ(listen(5).kinds, std::vector<uint32_t>{QTR1_EVENT_BINDREADY});
  EXPECT_EQ(listen(5).kinds, std::vector<uint32_t>{QTR1_EVENT_SENDREADY});

  // A listen woken from another thread `wake` after 100 ms, long before its receive's slice.
  auto wokenListen = [&](const char* what, const std::function<void()>& wake) {
    std::thread waker([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      wake();
    });
    const auto start = std::chrono::steady_clock::now();
    Listened got = listen(10);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700)) << what;
    waker.join();
    return got;
  };
  Listened bind = wokenListen("binding", [&] {
    uint8_t more[64];
    uint32_t more_length = sizeof more;
    QTR1_ServerBind(server, loopback, 0, nullptr, more, &more_length);
  });
  EXPECT_EQ(bind.status, QTR1_STC_OK);
  EXPECT_EQ(bind.kinds, std::vector<uint32_t>{QTR1_EVENT_BINDREADY});
  EXPECT_EQ(listen(5).kinds, std::vector<uint32_t>{QTR1_EVENT_SENDREADY});
  Listened cancel = wokenListen("cancel, two bindings", [&] { QTR1_ServerCancel(server); });
  EXPECT_EQ(cancel.status, QTR1_STC_OPERATIONCANCELLED);
  EXPECT_TRUE(cancel.kinds.empty());
  {
    // A cancel of a listen on one binding alone, which waits in its socket's receive.
    QTR1_server_t* alone = nullptr;
    ASSERT_EQ(QTR1_ServerNew(&alone, 1024, 0, 0, 0), QTR1_STC_OK);
    uint8_t address[64];
    uint32_t address_length = sizeof address;
    ASSERT_EQ(QTR1_ServerBind(alone, loopback, 0, nullptr, address, &address_length), QTR1_STC_OK);
    for (int pass = 0; pass < 2; ++pass) {  // bind-ready, then send-ready
      uint32_t n = 0;
      QTR1_event_t* events = nullptr;
      EXPECT_EQ(QTR1_ServerListen(alone, 0, &n, &events, 5), QTR1_STC_OK);
    }
    std::thread waker([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      QTR1_ServerCancel(alone);
    });
    const auto start = std::chrono::steady_clock::now();
    uint32_t n = 0;
    QTR1_event_t* events = nullptr;
    EXPECT_EQ(QTR1_ServerListen(alone, 0, &n, &events, 10), QTR1_STC_OPERATIONCANCELLED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
    EXPECT_EQ(n, 0u);
    waker.join();
    QTR1_ServerDelete(alone);
  }
  // What the wakes sent is gone: a peer's empty datagram and the others are received, and
  // nothing between them.
  PlainPeer peer;
  SendAll(peer, static_cast<uint16_t>(port), {"", "data"});
  std::vector<uint32_t> lengths;
  auto collect = [&](size_t wanted) {
    for (int pass = 0; pass < 6 && lengths.size() < wanted; ++pass) {
      Listened got = listen(2);
      lengths.insert(lengths.end(), got.lengths.begin(), got.lengths.end());
    }
  };
  collect(2);
  SendAll(peer, static_cast<uint16_t>(port), {"x"});
  collect(3);
  EXPECT_EQ(lengths, (std::vector<uint32_t>{0, 4, 1}));
  QTR1_ServerDelete(server);
}

std::chrono::nanoseconds ProcessCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// On a quiet socket binding a listen with a time-out of one second waits on past it, asleep,
// until a cancel ends it at once; that cancel ends that listen alone, and the next one waits
// again. Before the quiet rounds the new binding's own events come.
TEST(TrcoreWithSockets, AQuietListenOutlastsItsTimeOutAndOneCancelEndsOneListen) {
  struct Case {
    const char* transport;
    uint16_t protseq;
  };
  for (const Case& c : {Case{"ip.udp", 0x0002}, Case{"ip.tcp", 0x0012}}) {
    SCOPED_TRACE(c.transport);
    const uint16_t code = LoopbackCode(c.protseq);
    ASSERT_NE(code, 0);
    QTR1_server_t* server = nullptr;
    ASSERT_EQ(QTR1_ServerNew(&server, 1024, 0, 0, 0), QTR1_STC_OK);
    uint8_t bound[64];
    uint32_t bound_length = sizeof bound;
    ASSERT_EQ(QTR1_ServerBind(server, code, 0, nullptr, bound, &bound_length), QTR1_STC_OK);
    auto listen = [server] {
      uint32_t n = 0;
      QTR1_event_t* events = nullptr;
      const QTR1_stc_t status = QTR1_ServerListen(server, 0, &n, &events, 1);
      return std::make_pair(status, n);
    };
    int quiet = 0;
    for (int round = 0; round < 8 && quiet < 2; ++round) {
      const auto cpu_before = ProcessCpuTime();
      auto pending = std::async(std::launch::async, listen);
      if (pending.wait_for(std::chrono::milliseconds(1500)) == std::future_status::ready) {
        const auto [status, n] = pending.get();
        EXPECT_EQ(status, QTR1_STC_OK) << "round " << round << ": no event, an old cancel";
        EXPECT_NE(n, 0u) << "round " << round;
        continue;
      }
      EXPECT_LT(ProcessCpuTime() - cpu_before, std::chrono::milliseconds(500))
          << "round " << round << ": the waiting listen spins";
      const auto start = std::chrono::steady_clock::now();
      QTR1_ServerCancel(server);
      const auto [status, n] = pending.get();
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
      EXPECT_EQ(status, QTR1_STC_OPERATIONCANCELLED);
      EXPECT_EQ(n, 0u);
      ++quiet;
    }
    EXPECT_EQ(quiet, 2);
    QTR1_ServerDelete(server);
  }
}

}  // namespace
