// The owner of a loopback sender, asked of the kernel for datagrams and connections whose
// far end this process holds or a child running as nobody holds.
#include "qfn/socket_owner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uid_t kNobody = 65534;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Address {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

Address Loopback(int family) {
  Address address;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.length = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    address.length = sizeof *v6;
  }
  return address;
}

uint16_t PortOf(const Address& address) {
  return ntohs(address.storage.ss_family == AF_INET
                   ? reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_port
                   : reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_port);
}

// A socket of the family bound to loopback on a free port; its address in bound.
Fd Bound(int family, int type, Address& bound) {
  Fd fd(::socket(family, type | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fd;
  if (family == AF_INET6) {
    int on = 1;
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  Address any = Loopback(family);
  if (::bind(fd.get(), any.get(), any.length) != 0) return Fd();
  bound.length = sizeof bound.storage;
  ::getsockname(fd.get(), bound.get(), &bound.length);
  return fd;
}

bool Readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 10000) == 1;
}

// A bash run as nobody (setpriv) that opens a datagram or stream socket to the port,
// sends a byte and holds the socket until its standard input closes.
class NobodySender {
 public:
  NobodySender(int protocol, int family, uint16_t port) {
    const std::string host = family == AF_INET ? "127.0.0.1" : "::1";
    const std::string device = protocol == IPPROTO_UDP ? "udp" : "tcp";
    const std::string script = "exec 3<>/dev/" + device + "/" + host + "/" + std::to_string(port) +
                               " && printf x >&3 && { read -r _ || true; }";
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[0], 0);
      ::execl("/usr/bin/setpriv", "setpriv", "--reuid", "nobody", "--regid", "nogroup",
              "--clear-groups", "/bin/bash", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[0]);
    hold_ = Fd(fds[1]);
  }
  NobodySender(const NobodySender&) = delete;
  NobodySender& operator=(const NobodySender&) = delete;
  ~NobodySender() { Finish(); }
  bool started() const { return pid_ > 0; }
  // Lets the child end and waits for it; its exit status.
  int Finish() {
    hold_ = Fd();
    if (pid_ <= 0) return status_;
    ::waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  Fd hold_;
  int status_ = -1;
};

struct Case {
  int protocol;
  int family;
  const char* name;
};
const Case kCases[] = {
    {IPPROTO_UDP, AF_INET, "udp/ipv4"},
    {IPPROTO_UDP, AF_INET6, "udp/ipv6"},
    {IPPROTO_TCP, AF_INET, "tcp/ipv4"},
    {IPPROTO_TCP, AF_INET6, "tcp/ipv6"},
};

// The receiving side: a bound datagram socket or a listener, and what arrived on it.
struct Receiver {
  Fd socket;
  Fd accepted;
  Address local;
  Address peer;

  Receiver(int protocol, int family) {
    socket = Bound(family, protocol == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM, local);
    if (protocol == IPPROTO_TCP && socket.get() >= 0) ::listen(socket.get(), 4);
  }
  // Waits for the sender's byte; peer and local then name the sender's and our end.
  bool Take(int protocol) {
    if (!Readable(socket.get())) return false;
    char byte;
    peer.length = sizeof peer.storage;
    if (protocol == IPPROTO_UDP)
      return ::recvfrom(socket.get(), &byte, 1, 0, peer.get(), &peer.length) == 1;
    accepted = Fd(::accept4(socket.get(), peer.get(), &peer.length, SOCK_CLOEXEC));
    if (accepted.get() < 0 || !Readable(accepted.get())) return false;
    local.length = sizeof local.storage;
    ::getsockname(accepted.get(), local.get(), &local.length);
    return ::recv(accepted.get(), &byte, 1, 0) == 1;
  }
};

TEST(QfnSocketOwner, SenderInThisProcessIsOurs) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Receiver receiver(c.protocol, c.family);
    ASSERT_GE(receiver.socket.get(), 0);
    Address senderEnd;
    const int type = c.protocol == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
    Fd sender = Bound(c.family, type, senderEnd);
    ASSERT_GE(sender.get(), 0);
    if (c.protocol == IPPROTO_UDP) {
      ASSERT_EQ(::sendto(sender.get(), "x", 1, 0, receiver.local.get(), receiver.local.length), 1);
    } else {
      ASSERT_EQ(::connect(sender.get(), receiver.local.get(), receiver.local.length), 0);
      ASSERT_EQ(::send(sender.get(), "x", 1, MSG_NOSIGNAL), 1);
    }
    ASSERT_TRUE(receiver.Take(c.protocol));
    EXPECT_EQ(PortOf(receiver.peer), PortOf(senderEnd));
    EXPECT_EQ(qfn::LoopbackSocketOwner(c.protocol, receiver.peer.get(), receiver.local.get()),
              std::optional<uid_t>(::geteuid()));
  }
}

TEST(QfnSocketOwner, SenderRunAsNobodyIsNobodysAndGoneWhenClosed) {
  ASSERT_EQ(::geteuid(), 0u) << "starting a child as nobody needs root";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Receiver receiver(c.protocol, c.family);
    ASSERT_GE(receiver.socket.get(), 0);
    NobodySender child(c.protocol, c.family, PortOf(receiver.local));
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(receiver.Take(c.protocol)) << "the child's byte did not arrive";
    // Our own end of the connection (owned by root) must not be taken for the sender's.
    EXPECT_EQ(qfn::LoopbackSocketOwner(c.protocol, receiver.peer.get(), receiver.local.get()),
              std::optional<uid_t>(kNobody));
    const int status = child.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    // Closed: a datagram socket is gone, a connection's end lingers without an owner.
    EXPECT_EQ(qfn::LoopbackSocketOwner(c.protocol, receiver.peer.get(), receiver.local.get()),
              std::nullopt);
  }
}

// A listener or an unbound-peer datagram socket at the peer address answers for itself.
TEST(QfnSocketOwner, AListeningSocketIsItsOwners) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Receiver listening(c.protocol, c.family);
    ASSERT_GE(listening.socket.get(), 0);
    Address elsewhere = Loopback(c.family);
    reinterpret_cast<sockaddr_in*>(&elsewhere.storage)->sin_port = htons(9);
    if (c.family == AF_INET6)
      reinterpret_cast<sockaddr_in6*>(&elsewhere.storage)->sin6_port = htons(9);
    EXPECT_EQ(qfn::LoopbackSocketOwner(c.protocol, listening.local.get(), elsewhere.get()),
              std::optional<uid_t>(::geteuid()));
  }
}

// The socket found is the same one each time it is asked for, and another socket bound at
// the same address once it has closed is told apart from it.
TEST(QfnSocketOwner, ASocketBoundLaterAtTheSameAddressIsAnother) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto first = std::make_unique<Receiver>(c.protocol, c.family);
    ASSERT_GE(first->socket.get(), 0);
    const Address bound = first->local;
    Address elsewhere = Loopback(c.family);
    reinterpret_cast<sockaddr_in*>(&elsewhere.storage)->sin_port = htons(9);
    if (c.family == AF_INET6)
      reinterpret_cast<sockaddr_in6*>(&elsewhere.storage)->sin6_port = htons(9);
    const auto before = qfn::FindLoopbackSocket(c.protocol, bound.get(), elsewhere.get());
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->uid, ::geteuid());
    EXPECT_NE(before->inode, 0u);
    const auto again = qfn::FindLoopbackSocket(c.protocol, bound.get(), elsewhere.get());
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->IsSameSocket(*before));

    first.reset();
    const int type = c.protocol == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
    Fd second(::socket(c.family, type | SOCK_CLOEXEC, 0));
    ASSERT_GE(second.get(), 0);
    if (c.family == AF_INET6) {
      int on = 1;
      ::setsockopt(second.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    ASSERT_EQ(::bind(second.get(), bound.get(), bound.length), 0) << strerror(errno);
    if (c.protocol == IPPROTO_TCP) {
      ASSERT_EQ(::listen(second.get(), 4), 0);
    }
    const auto after = qfn::FindLoopbackSocket(c.protocol, bound.get(), elsewhere.get());
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->uid, ::geteuid());
    EXPECT_FALSE(after->IsSameSocket(*before));
  }
}

TEST(QfnSocketOwner, NoSocketOrUnusableAddressesGiveNone) {
  Address unused;
  Fd placeholder = Bound(AF_INET, SOCK_DGRAM, unused);
  ASSERT_GE(placeholder.get(), 0);
  Address local;
  Fd receiver = Bound(AF_INET, SOCK_DGRAM, local);
  ASSERT_GE(receiver.get(), 0);
  placeholder = Fd();  // the port is free again: nobody sends from it
  EXPECT_EQ(qfn::LoopbackSocketOwner(IPPROTO_UDP, unused.get(), local.get()), std::nullopt);
  EXPECT_EQ(qfn::LoopbackSocketOwner(IPPROTO_TCP, unused.get(), local.get()), std::nullopt);

  // Mixed families, a protocol it does not know, missing addresses.
  const Address v6 = Loopback(AF_INET6);
  EXPECT_EQ(qfn::LoopbackSocketOwner(IPPROTO_UDP, v6.get(), local.get()), std::nullopt);
  EXPECT_EQ(qfn::LoopbackSocketOwner(IPPROTO_SCTP, local.get(), local.get()), std::nullopt);
  EXPECT_EQ(qfn::LoopbackSocketOwner(IPPROTO_UDP, nullptr, local.get()), std::nullopt);
}

}  // namespace
