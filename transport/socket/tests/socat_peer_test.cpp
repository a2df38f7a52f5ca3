// A listener on the transport's server interface exchanges datagrams and
// streams with socat over ip.udp, ip.tcp, ip6.udp and ip6.tcp on loopback,
// and sees socat's own address on every event.
//
// Nothing here waits on timing. socat chooses its own source port and names
// it in its log: a port found free beforehand may be taken again before socat
// binds it (a wildcard bind even meets the TIME_WAIT remains of earlier runs
// on other addresses). socat's input stays open until the answer came, so the
// close always follows it. Every listen has a deadline, so a peer that never
// sends fails the test instead of hanging it.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtr/qtr.h"

namespace {

struct Case {
  const char* protseq;
  uint16_t code;
  const char* socat_address;  // printf format with the server's port
  const char* host;           // the peer's host in the transport's text
  int type;
};

// Cancels a listen that runs past its deadline. QTR1_ServerListen waits for
// an event or a cancel however long that takes (its time-out does not end the
// call), so without this a peer that never sends holds the test until ctest
// kills it.
class ListenDeadline {
 public:
  ListenDeadline(QTR1_server_t* server, std::chrono::seconds limit)
      : thread_([this, server, limit] {
          std::unique_lock<std::mutex> hold(mutex_);
          if (!wake_.wait_for(hold, limit, [this] { return finished_; })) {
            expired_ = true;
            QTR1_ServerCancel(server);
          }
        }) {}
  ~ListenDeadline() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      finished_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  ListenDeadline(const ListenDeadline&) = delete;
  ListenDeadline& operator=(const ListenDeadline&) = delete;

  bool expired() {
    std::lock_guard<std::mutex> hold(mutex_);
    return expired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  bool expired_ = false;
  std::thread thread_;  // last: it uses the members above
};

class ServerFixture {
 public:
  explicit ServerFixture(const Case& c) : case_(c) {
    EXPECT_EQ(0u, QTR1_ServerNew(&server_, 4096, 0, 8, 0));
    uint8_t address[128];
    uint32_t length = sizeof address;
    EXPECT_EQ(0u,
              QTR1_ServerBind(server_, loopback_interface(c.code), 0, &context_, address, &length));
    EXPECT_EQ(0u, QTR1_ExtractEndpoint(address, length, &port_));
    char text[128];
    uint32_t text_length = sizeof text;
    uint32_t endpoint = 0;
    EXPECT_EQ(0u, QTR1_AddressToString(address, length, text, &text_length, &endpoint));
    EXPECT_NE(nullptr, std::strstr(text, c.host)) << "bound on loopback only: " << text;
  }
  ~ServerFixture() { QTR1_ServerDelete(server_); }
  ServerFixture(const ServerFixture&) = delete;
  ServerFixture& operator=(const ServerFixture&) = delete;

  uint32_t port() const { return port_; }
  // What the peer sent: each datagram, or the bytes of the stream.
  const std::vector<std::string>& datagrams() const { return datagrams_; }
  const std::string& stream() const { return stream_; }
  bool closed() const { return closed_; }

  // Listens, answering what the peer sends, until done() holds; false when
  // `seconds` passed first. Every accept and receive must come from
  // peer_port.
  bool serve(uint16_t peer_port, int seconds, const std::function<bool()>& done) {
    ListenDeadline deadline(server_, std::chrono::seconds(seconds));
    while (!done()) {
      uint32_t count = 0;
      QTR1_event_t* events = nullptr;
      QTR1_stc_t status = QTR1_ServerListen(server_, 0, &count, &events, 2);
      for (uint32_t i = 0; i < count; ++i) handle(events[i], peer_port);
      if (status == QTR1_STC_OPERATIONCANCELLED) {
        if (deadline.expired()) return done();
        continue;  // the late cancel of an earlier deadline
      }
      if (status != 0) {
        ADD_FAILURE() << "listen failed: " << std::hex << status;
        return false;
      }
    }
    return true;
  }

 private:
  void handle(const QTR1_event_t& event, uint16_t peer_port) {
    if (event.kind == QTR1_EVENT_RECEIVE || event.kind == QTR1_EVENT_ACCEPT) {
      EXPECT_EQ(&context_, event.binding_context);
      check_peer(event.circuit, peer_port);
    }
    if (event.kind == QTR1_EVENT_RECEIVE) {
      auto* buffer = static_cast<QTR1_buffer_t*>(event.buffer);
      std::string data(reinterpret_cast<char*>(buffer->data), buffer->length);
      if (case_.type == SOCK_DGRAM) {
        datagrams_.push_back(data);
        answer(event.circuit, data);
      } else {
        // A stream may bring a line in pieces: each whole line is answered.
        stream_ += data;
        for (size_t end; (end = stream_.find('\n', answered_)) != std::string::npos;
             answered_ = end + 1)
          answer(event.circuit, stream_.substr(answered_, end + 1 - answered_));
      }
    }
    if (event.kind == QTR1_EVENT_ACCEPTCLOSED || event.kind == QTR1_EVENT_CLOSED) closed_ = true;
  }

  void answer(QTR1_ccb_t* circuit, const std::string& message) {
    std::string reply = "echo:" + message;
    EXPECT_EQ(0u, QTR1_Send(circuit, reply.data(), static_cast<uint32_t>(reply.size())));
  }

  // The protocol sequence with the interface index of its loopback
  // interface (the only one the settings of this test offer), so that
  // the binding takes loopback rather than the wildcard address.
  static uint16_t loopback_interface(uint16_t code) {
    uint16_t codes[128];
    uint32_t count = 128;
    EXPECT_EQ(0u, QTR1_EnumInterfaces(&count, codes));
    for (uint32_t i = 0; i < count; ++i)
      if ((codes[i] & QTR1_PROTSEQ_MASK) == code) return codes[i];
    ADD_FAILURE() << "no interface for protocol sequence " << code;
    return code;
  }

  void check_peer(QTR1_ccb_t* circuit, uint16_t peer_port) {
    ASSERT_NE(nullptr, circuit);
    char text[128];
    uint32_t length = sizeof text;
    uint32_t endpoint = 0;
    ASSERT_EQ(0u, QTR1_AddressToString(circuit->address, circuit->address_length, text, &length,
                                       &endpoint));
    EXPECT_NE(nullptr, std::strstr(text, case_.host)) << text;
    EXPECT_EQ(peer_port, endpoint) << text;
  }

  Case case_;
  QTR1_server_t* server_ = nullptr;
  uint32_t port_ = 0;
  int context_ = 0;
  std::vector<std::string> datagrams_;
  std::string stream_;
  size_t answered_ = 0;
  bool closed_ = false;
};

// The source port socat connected from, read from its log line
// "... N successfully connected from local address AF=2 127.0.0.1:40312";
// 0 when it did not connect (its output says why).
uint16_t connected_port(qtest::ChildProcess& socat) {
  for (;;) {
    std::string line = socat.ReadLine(20);
    if (line.empty()) return 0;
    if (line.find("successfully connected from local address") == std::string::npos) continue;
    return static_cast<uint16_t>(std::strtoul(line.c_str() + line.rfind(':') + 1, nullptr, 10));
  }
}

TEST(SocatPeer, DatagramsAndStreamsOverBothFamilies) {
  auto found = qtest::RunProgram({"sh", "-c", "command -v socat"}, "");
  if (!found || found->empty()) GTEST_FAIL() << "socat is not installed";
  const Case cases[] = {
      {"ip.udp", 0x02, "UDP4:127.0.0.1:%u", "127.0.0.1", SOCK_DGRAM},
      {"ip.tcp", 0x12, "TCP4:127.0.0.1:%u", "127.0.0.1", SOCK_STREAM},
      {"ip6.udp", 0x04, "UDP6:[::1]:%u", "::1", SOCK_DGRAM},
      {"ip6.tcp", 0x14, "TCP6:[::1]:%u", "::1", SOCK_STREAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protseq);
    ServerFixture server(c);
    ASSERT_NE(0u, server.port());
    char target[64];
    std::snprintf(target, sizeof target, c.socat_address, server.port());
    // -d -d logs the source port; -t 1: once its input ended socat waits
    // a second for the rest of the answer, then ends.
    qtest::ChildProcess socat(
        {"sh", "-c", std::string("exec socat -d -d -t 1 - '") + target + "' 2>&1"});
    ASSERT_TRUE(socat.started());
    const uint16_t peer_port = connected_port(socat);
    ASSERT_NE(0, peer_port) << socat.seen();

    const std::string hello = std::string("hello ") + c.protseq;
    std::string answer;
    if (c.type == SOCK_STREAM) {
      socat.Send(hello);
      EXPECT_TRUE(server.serve(peer_port, 20,
                               [&] { return server.stream().find('\n') != std::string::npos; }));
      answer = socat.WaitFor("echo:", 20);
      // Only now the peer ends its side: the server sees the close.
      socat.CloseInput();
      EXPECT_TRUE(server.serve(peer_port, 20, [&] { return server.closed(); })) << "no close seen";
      EXPECT_EQ(hello + "\n", server.stream());
    } else {
      // Loopback drops a datagram when a receive buffer is full: the
      // exchange is tried again, and the first datagram counts.
      for (int attempt = 0; attempt < 3 && answer.empty(); ++attempt) {
        socat.Send(hello);
        const size_t before = server.datagrams().size();
        server.serve(peer_port, 5, [&] { return server.datagrams().size() > before; });
        answer = socat.WaitFor("echo:", 5);
      }
      ASSERT_FALSE(server.datagrams().empty()) << socat.seen();
      EXPECT_EQ(hello + "\n", server.datagrams().front());
    }
    EXPECT_EQ("echo:" + hello, answer) << socat.seen();
    EXPECT_EQ(0, socat.Finish(10)) << socat.seen();
  }
}

}  // namespace
