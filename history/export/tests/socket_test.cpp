// The line protocol client against small scripted loopback peers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qtest/free_port.h"
#include "qys/settings.h"
#include "qys/socket.h"

namespace {

// A peer that accepts one connection, sends the greeting, then answers each received
// line with the next scripted reply (an empty reply: stay silent).
class ScriptedPeer {
 public:
  // The listener and port_ are set before the thread starts, so Serve() finds its socket ready and
  // port() is valid as soon as the constructor returns.
  ScriptedPeer(std::string greeting, std::vector<std::string> replies)
      : greeting_(std::move(greeting)), replies_(std::move(replies)) {
    qtest::LoopbackSocket listener = qtest::BindLoopback(SOCK_STREAM, 1);
    listener_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { Serve(); });
  }
  // Wakes the serving thread wherever it blocks, then joins it before the members it uses are
  // destroyed. A connection_ of -1 means that no client was ever accepted.
  ~ScriptedPeer() {
    if (int c = connection_.load(); c >= 0) shutdown(c, SHUT_RDWR);
    // On Linux this makes a blocked accept() return with an error, so the thread ends even when
    // nobody connected.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  uint16_t port() const { return port_; }
  std::string received;

 private:
  void Serve() {
    int c = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    connection_ = c;
    // MSG_NOSIGNAL turns a write to a client that has already gone into an error return; otherwise
    // SIGPIPE would end the test program.
    if (!greeting_.empty()) send(c, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
    size_t next = 0;
    char buffer[8192];
    for (;;) {
      ssize_t n = recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
      // TCP keeps no line boundaries, so replies follow complete lines and not receives. "LI"
      // followed by "ST\r\n" gives no reply after the first piece and one after the second; two
      // lines in one piece give two replies.
      while (next < replies_.size() && LinesReceived() > next) {
        const std::string& reply = replies_[next++];
        if (!reply.empty()) send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    close(c);
  }
  // Counts over everything received so far. Only '\n' matters, so both line ends the tests use
  // count once.
  size_t LinesReceived() const {
    size_t lines = 0;
    for (char ch : received) lines += ch == '\n';
    return lines;
  }
  int listener_ = -1;
  // Written by the serving thread and read by the destructor, hence atomic.
  std::atomic<int> connection_{-1};
  uint16_t port_ = 0;
  std::string greeting_;
  std::vector<std::string> replies_;
  std::thread thread_;
};

class QysSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // QYS_SOCKET_TIMEOUT is 1 second for this program (see the build file).
    ASSERT_EQ(1, TheGlobalParms->getSocketTimeout());
    ASSERT_EQ(0u, client_.initInstance());
  }
  JQExporterSocket client_;
};

TEST_F(QysSocketTest, GreetingTeachesTheLineEnd) {
  struct {
    const char* greeting;
    const char* newline;
    const char* endOfMessage;
  } cases[] = {{"220 ready\r\n", "\r\n", "\r\n.\r\n"}, {"220 ready\n", "\n", "\n.\n"}};
  for (const auto& c : cases) {
    ScriptedPeer peer(c.greeting, {"250 ok\r\n"});
    // A new client for each greeting, so the line end learned from the first cannot pass for that
    // of the second.
    JQExporterSocket client;
    client.initInstance();
    ASSERT_EQ(0u, client.connectServer("127.0.0.1", peer.port()));
    EXPECT_STREQ(c.newline, client.newline());
    EXPECT_STREQ(c.endOfMessage, client.endOfMessage());
    // 7 is the length of "HELO me" without a line end. The client has to add one, because the peer
    // answers only after it sees '\n'.
    EXPECT_EQ(0u, client.sendMessagePartWithNewline("HELO me", 7, "250", nullptr));
  }
}

TEST_F(QysSocketTest, UnexpectedReplyFails) {
  ScriptedPeer peer("220 ready\r\n", {"554 no\r\n"});
  ASSERT_EQ(0u, client_.connectServer("127.0.0.1", peer.port()));
  EXPECT_EQ(static_cast<JQXCode>(JQX_SocketIOError), client_.sendMessagePartWithNewline("DATA", 4, "354", nullptr));
  // The reply stays readable after the failure. Six characters are compared, which leaves open how
  // the line end is stored.
  EXPECT_EQ(0, std::strncmp("554 no", client_.reply(), 6));
}

TEST_F(QysSocketTest, ReadsAreBoundedByTheirBuffers) {
  // 5 + 6000 + 2 = 6007 bytes, more than the 4096 of the buffer below.
  std::string longReply = "+OK\r\n" + std::string(6000, 'x') + "\r\n";
  ScriptedPeer peer("+OK ready\r\n", {longReply});
  ASSERT_EQ(0u, client_.connectServer("127.0.0.1", peer.port()));
  char buffer[4096];
  // Asking for 5000 bytes in a 4096-byte buffer is refused. This "LIST" has no line end, so it
  // cannot use up the peer's only reply, which the next call needs.
  EXPECT_EQ(static_cast<JQXCode>(JQX_InvalidSocketBufferLength),
            client_.sendAndReceive("LIST", 4, buffer, sizeof buffer, 5000u));
  // More than fits, and the multi-line end never arrives inside the buffer.
  EXPECT_EQ(static_cast<JQXCode>(JQX_SocketBufferOverflow),
            client_.sendAndReceive("LIST\r\n", 6, buffer, sizeof buffer, client_.endOfMessage()));
}

// Silence is tested at both points where the client waits: for the greeting inside
// connectServer(), and for the reply to a line. Each wait ends by the socket timeout, which
// SetUp() requires to be 1 second.
TEST_F(QysSocketTest, SilentPeerDoesNotHangTheClient) {
  ScriptedPeer silentGreeting("", {});
  EXPECT_EQ(static_cast<JQXCode>(JQX_SocketIOError), client_.connectServer("127.0.0.1", silentGreeting.port()));

  ScriptedPeer silentReply("220 ready\r\n", {""});
  JQExporterSocket client;
  client.initInstance();
  ASSERT_EQ(0u, client.connectServer("127.0.0.1", silentReply.port()));
  EXPECT_EQ(static_cast<JQXCode>(JQX_SocketIOError), client.sendMessagePartWithNewline("HELO me", 7, "250", nullptr));
}

}  // namespace
