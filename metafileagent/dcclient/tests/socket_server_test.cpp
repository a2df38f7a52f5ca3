// The server role on loopback: the ring fed from datagrams and stream connections, and
// the stream clients that close, break off, stall, send too much or come too many.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qavfeed/dch_socket.h"
#include "qtest/free_port.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
  std::string data;
  std::string name;
  int socket = -1;
};

class QavfeedSocketServer : public testing::Test {
 protected:
  void SetUp() override {
    // Drawn outside the kernel's ephemeral range: a port the kernel chose would be handed
    // to another test's connection at once, and the server's datagrams would go there.
    port_ = qtest::FreeLoopbackPortOfBothTypes();
    ASSERT_GT(port_, 0);
    setenv("QAV_DCH_HOSTNAME", "127.0.0.1", 1);
    setenv("QAVA_DCH_ADDR", "127.0.0.1", 1);
    setenv("QAVA_DCH_PORT", std::to_string(port_).c_str(), 1);
  }
  void Start() {
    server_ = std::make_unique<ipcSock>(2, 0, nullptr);
    ASSERT_EQ(server_->errorState(), 0);
    EXPECT_EQ(Take().data, "IPC-SERVER_READY");
  }
  void TearDown() override { free(buffer_); }
  Entry Take() {
    Entry entry;
    sockaddr_in address = {};
    int address_length = 0;
    char name[256] = "";
    server_->ipc_get_data(&buffer_, &buffer_size_, &address, &address_length, name, &entry.socket);
    // Framed messages start with the high byte of their total; the ring's own are text.
    if (buffer_ != nullptr && buffer_[0] == 0) {
      uint32_t total = 0;
      memcpy(&total, buffer_, 4);
      total = ntohl(total);
      if (total >= 4 && total <= static_cast<uint32_t>(buffer_size_))
        entry.data.assign(buffer_ + 4, total - 4);
    } else if (buffer_ != nullptr) {
      entry.data.assign(buffer_, strnlen(buffer_, buffer_size_));
    }
    entry.name = name;
    while (!entry.name.empty() && entry.name.back() == ' ') entry.name.pop_back();
    return entry;
  }
  // A stream client, from a loopback address of its own when one is given.
  int Connect(const char* from = nullptr) {
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
      sockaddr_in local = {};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, from, &local.sin_addr);
      EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << from;
    }
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return sock;
  }

  int port_ = 0;
  std::unique_ptr<ipcSock> server_;
  char* buffer_ = nullptr;
  int buffer_size_ = 0;
};

// The bytes of a message whose body is text.
std::string Framed(const std::string& body) {
  uint32_t total = htonl(static_cast<uint32_t>(body.size() + 4));
  return std::string(reinterpret_cast<const char*>(&total), 4) + body;
}

bool SendAll(int sock, const std::string& bytes) {
  return send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Whether the server closed the connection within the seconds.
bool ClosedWithin(int sock, int seconds) {
  pollfd wait = {sock, POLLIN, 0};
  if (poll(&wait, 1, seconds * 1000) <= 0) return false;
  char byte;
  return recv(sock, &byte, 1, 0) <= 0;
}

TEST_F(QavfeedSocketServer, DatagramRequestReachesTheRing) {
  Start();
  ipcSock client(3, 0, nullptr);
  ASSERT_EQ(client.errorState(), 0);
  std::string request = Framed("datagram request");
  ASSERT_EQ(client.ipcWrite(request.data(), request.size(), 0), static_cast<int>(request.size()));
  Entry entry = Take();
  EXPECT_EQ(entry.data, "datagram request");
  EXPECT_EQ(entry.name, "127.0.0.1");
  EXPECT_EQ(entry.socket, 0);
  EXPECT_EQ(server_->sockPortUDP(), port_);
  EXPECT_EQ(server_->sockPortTCP(), port_);
}

// A message in two pieces is one entry; two messages in one send are two; the reply
// goes back on the connection the entry names.
TEST_F(QavfeedSocketServer, StreamMessagesAndTheReply) {
  Start();
  int sock = Connect();
  std::string first = Framed("stream message in pieces");
  ASSERT_TRUE(SendAll(sock, first.substr(0, 6)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(SendAll(sock, first.substr(6)));
  Entry entry = Take();
  EXPECT_EQ(entry.data, "stream message in pieces");
  EXPECT_EQ(entry.name, "127.0.0.1");
  EXPECT_GT(entry.socket, 0);
  ASSERT_TRUE(SendAll(sock, Framed("second") + Framed("third")));
  EXPECT_EQ(Take().data, "second");
  EXPECT_EQ(Take().data, "third");
  std::string reply = Framed("reply");
  EXPECT_EQ(server_->ipcWrite(reply.data(), reply.size(), entry.socket),
            static_cast<int>(reply.size()));
  char got[64] = {};
  pollfd wait = {sock, POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 5000), 1);
  ASSERT_EQ(recv(sock, got, reply.size(), MSG_WAITALL), static_cast<ssize_t>(reply.size()));
  EXPECT_EQ(std::string(got + 4, 5), "reply");
  close(sock);
  EXPECT_EQ(Take().data, "DP-DISCONNECT");
}

// Clients that close or break the framing lose their connection; the server goes on.
TEST_F(QavfeedSocketServer, BrokenStreamClientsAreDropped) {
  struct Case {
    const char* name;
    std::string bytes;
    bool close_after;
    std::vector<std::string> entries;
  } cases[] = {
      {"closes at once", "", true, {"DP-DISCONNECT"}},
      {"half a message then close",
       Framed("half of this message").substr(0, 10),
       true,
       {"RESEND_MESSAGE", "DP-DISCONNECT"}},
      {"total above 1023 pieces",
       std::string("\x00\x3F\xF0\x01", 4) + "xx",
       false,
       {"DP-DISCONNECT"}},
      {"total below its own length", std::string("\x00\x00\x00\x02", 4), false, {"DP-DISCONNECT"}},
  };
  Start();
  for (const Case& test : cases) {
    int sock = Connect();
    if (!test.bytes.empty()) ASSERT_TRUE(SendAll(sock, test.bytes)) << test.name;
    if (test.close_after) shutdown(sock, SHUT_WR);
    for (const std::string& expected : test.entries) EXPECT_EQ(Take().data, expected) << test.name;
    EXPECT_TRUE(ClosedWithin(sock, 5)) << test.name;
    close(sock);
  }
  ipcSock client(3, 0, nullptr);
  std::string request = Framed("still served");
  client.ipcWrite(request.data(), request.size(), 0);
  EXPECT_EQ(Take().data, "still served");
}

// A client that stalls mid-message is dropped after the time-out; a datagram client is
// served meanwhile.
TEST_F(QavfeedSocketServer, StalledClientIsDroppedAfterTheTimeOut) {
  setenv("QAVA_DCH_TIMEOUT", "2", 1);
  Start();
  int stalled = Connect();
  ASSERT_TRUE(SendAll(stalled, Framed("never finished").substr(0, 7)));
  auto start = Clock::now();
  ipcSock client(3, 0, nullptr);
  std::string request = Framed("served while stalled");
  client.ipcWrite(request.data(), request.size(), 0);
  EXPECT_EQ(Take().data, "served while stalled");
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.5);
  EXPECT_EQ(Take().data, "DP-DISCONNECT");
  double waited = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(waited, 1.9);
  EXPECT_LT(waited, 5);
  EXPECT_TRUE(ClosedWithin(stalled, 2));
  close(stalled);
}

// 64 connections from four senders are held; the 65th is accepted and closed at once.
TEST_F(QavfeedSocketServer, SixtyFifthConnectionIsClosedAtOnce) {
  Start();
  std::vector<int> held;
  for (int n = 0; n < 64; ++n) {
    held.push_back(Connect(("127.0.0." + std::to_string(n % 4 + 1)).c_str()));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int extra = Connect("127.0.0.5");
  EXPECT_TRUE(ClosedWithin(extra, 5));
  close(extra);
  ASSERT_TRUE(SendAll(held.back(), Framed("from the 64th")));
  EXPECT_EQ(Take().data, "from the 64th");
  for (int sock : held) close(sock);
}

// 64 silent connections from one sender: it holds half the slots, the rest of its
// connections are closed at once, another sender's client is served meanwhile, and the
// silent ones are closed at the time-out, after which the sender is served again.
TEST_F(QavfeedSocketServer, SilentConnectionsCannotShutStreamClientsOut) {
  setenv("QAVA_DCH_TIMEOUT", "8", 1);
  Start();
  auto start = Clock::now();
  std::vector<int> silent;
  // Paced a little: the listen backlog is short, and a connect the kernel drops is only
  // tried again a second later.
  for (int n = 0; n < 64; ++n) {
    silent.push_back(Connect("127.0.0.2"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<int> held;
  int refused = 0;
  for (int sock : silent) {
    if (ClosedWithin(sock, 0)) {
      ++refused;
      close(sock);
    } else {
      held.push_back(sock);
    }
  }
  EXPECT_EQ(refused, 32) << "one sender holds at most half of the 64 slots";

  auto asked = Clock::now();
  int other = Connect("127.0.0.3");
  ASSERT_TRUE(SendAll(other, Framed("another sender")));
  Entry entry = Take();
  EXPECT_EQ(entry.data, "another sender");
  EXPECT_EQ(entry.name, "127.0.0.3");
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - asked).count(), 1.5)
      << "another sender is served while the silent ones are held";

  int closed = 0;
  for (int sock : held) closed += ClosedWithin(sock, 12) ? 1 : 0;
  double waited = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(closed, 32) << "the silent connections that were held are closed at the time-out";
  EXPECT_GE(waited, 7.9);
  EXPECT_LT(waited, 25);
  int again = Connect("127.0.0.2");
  ASSERT_TRUE(SendAll(again, Framed("the sender again")));
  EXPECT_EQ(Take().data, "the sender again") << "no ring entry for a connection that said nothing";
  ASSERT_TRUE(SendAll(other, Framed("and the other still")));
  EXPECT_EQ(Take().data, "and the other still") << "a connection that spoke keeps its slot";
  for (int sock : held) close(sock);
  close(other);
  close(again);
}

// The object's end stops the loop even while the ring is full and nobody takes.
TEST_F(QavfeedSocketServer, EndsWithAFullRing) {
  Start();
  ipcSock client(3, 0, nullptr);
  std::string request = Framed("fill");
  for (int n = 0; n < 6; ++n) client.ipcWrite(request.data(), request.size(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server_.reset();
}

}  // namespace
