// The end of a channel's stream. A socket closed with bytes unread is reset, and the reset
// throws away what it still held to send: Finish reads what the peer still sends until
// the peer ends its side, within its deadline and its cap.
#include "channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using qftp::Channel;
using qftp::Clock;

struct Connection {
  int client = -1;  // non-blocking, as the FTP connection's sockets are
  int server = -1;
};

Connection ConnectOnLoopback() {
  Connection c;
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) close(listener);
    return c;
  }
  c.client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (c.client >= 0 && connect(c.client, reinterpret_cast<sockaddr*>(&address), length) == 0)
    c.server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (c.client >= 0) fcntl(c.client, F_SETFL, fcntl(c.client, F_GETFL) | O_NONBLOCK);
  return c;
}

int Unread(int fd) {
  int bytes = -1;
  ioctl(fd, SIOCINQ, &bytes);
  return bytes;
}

// Reads until the client's end of the stream; the bytes read.
size_t ReadToEnd(int fd) {
  std::string buffer(65536, '\0');
  size_t total = 0;
  for (;;) {
    ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got > 0) {
      total += static_cast<size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return total;
  }
}

enum class PeerEnd { kCloses, kStaysOpen, kKeepsSending };

TEST(ChannelFinish, ReadsWhatThePeerStillSendsSoThatNothingItWroteIsLost) {
  struct Case {
    const char* what;
    PeerEnd end;
    std::chrono::milliseconds wait;  // Finish's deadline from its call
  } cases[] = {
      {"a peer that ends its side once it read the stream", PeerEnd::kCloses,
       std::chrono::seconds(60)},
      {"a peer that never ends its side: the deadline ends the wait", PeerEnd::kStaysOpen,
       std::chrono::milliseconds(300)},
      {"a peer that keeps sending: the cap ends the wait", PeerEnd::kKeepsSending,
       std::chrono::seconds(60)},
  };
  const std::string upload(1 << 20, 'u');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connection connection = ConnectOnLoopback();
    ASSERT_GE(connection.server, 0);
    std::atomic<bool> finished{false};
    size_t received = 0;
    // Sends a few bytes the client never reads (as a TLS server's session ticket), then
    // takes the whole upload.
    std::thread peer([&] {
      const char ticket[100] = {};
      if (send(connection.server, ticket, sizeof ticket, MSG_NOSIGNAL) != sizeof ticket) return;
      received = ReadToEnd(connection.server);
      if (c.end == PeerEnd::kKeepsSending) {
        const std::string flood(65536, 'f');
        while (send(connection.server, flood.data(), flood.size(), MSG_NOSIGNAL) > 0) {
        }
      } else if (c.end == PeerEnd::kStaysOpen) {
        while (!finished.load()) {
          pollfd wait{connection.server, POLLIN, 0};
          poll(&wait, 1, 10);
        }
      }
      close(connection.server);
    });
    {
      Channel channel(connection.client);
      auto limit = Clock::now() + std::chrono::seconds(60);
      while (Unread(channel.fd()) < 100 && Clock::now() < limit) {
        pollfd wait{channel.fd(), POLLIN, 0};
        poll(&wait, 1, 100);
      }
      ASSERT_EQ(Unread(channel.fd()), 100);
      ASSERT_EQ(channel.WriteAll(upload.data(), upload.size(), limit), Channel::Io::kOk);
      auto deadline = Clock::now() + c.wait;
      channel.Finish(deadline);
      if (c.end == PeerEnd::kCloses) EXPECT_EQ(Unread(channel.fd()), 0);
      if (c.end == PeerEnd::kKeepsSending) EXPECT_LT(Clock::now(), deadline);
      finished = true;
    }
    peer.join();
    EXPECT_EQ(received, upload.size());
  }
}

}  // namespace
