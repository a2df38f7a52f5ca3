// Loopback sockets and ports for tests, so that tests running in parallel do not meet on
// a port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>

namespace qtest {

struct LoopbackSocket {
  int fd = -1;  // owned by the caller; -1 when the socket could not be set up
  uint16_t port = 0;
  sockaddr_in address{};
};

// A socket of type (SOCK_STREAM or SOCK_DGRAM) bound to a loopback port of
// its own; a stream socket listens when backlog is above 0.
inline LoopbackSocket BindLoopback(int type, int backlog = 0) {
  LoopbackSocket s;
  int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return s;
  s.address.sin_family = AF_INET;
  s.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof s.address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&s.address), sizeof s.address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&s.address), &length) != 0 ||
      (backlog > 0 && listen(fd, backlog) != 0)) {
    close(fd);
    return LoopbackSocket{};
  }
  s.fd = fd;
  s.port = ntohs(s.address.sin_port);
  return s;
}

namespace free_port_detail {

// The ports the kernel hands out by itself (to a bind on port 0 and to every outgoing
// connection), from /proc; the usual range when it cannot be read.
inline void EphemeralRange(int& low, int& high) {
  low = 32768;
  high = 60999;
  if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(range, "%d %d", &low, &high) != 2) {
      low = 32768;
      high = 60999;
    }
    std::fclose(range);
  }
}

inline bool Binds(int type, int family, uint16_t port) {
  int fd = socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int rc;
  if (family == AF_INET6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(port);
    rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  close(fd);
  return rc == 0;
}

}  // namespace free_port_detail

// A loopback port of type that is free right now, on 127.0.0.1 or (family AF_INET6) on
// ::1; 0 when none could be bound. It is drawn outside the kernel's ephemeral range, so
// that no outgoing connection of another test is given it before the caller binds it
// (a port the kernel chose would be handed out again at once); another test may still
// draw the same port, so callers that can listen on port 0 themselves should.
inline uint16_t FreeLoopbackPort(int type = SOCK_STREAM, int family = AF_INET) {
  int low = 0;
  int high = 0;
  free_port_detail::EphemeralRange(low, high);
  int first = 10000;
  int last = low - 1;
  if (last - first < 1000) {  // the ephemeral range starts low: take the ports above it
    first = high + 1;
    last = 65535;
  }
  if (last - first >= 1000) {
    static thread_local std::mt19937 draw{std::random_device{}() ^ static_cast<unsigned>(getpid())};
    std::uniform_int_distribution<int> pick(first, last);
    for (int attempt = 0; attempt < 200; ++attempt) {
      uint16_t port = static_cast<uint16_t>(pick(draw));
      if (free_port_detail::Binds(type, family, port)) return port;
    }
  }
  // No room outside the ephemeral range: a port the kernel chooses.
  int fd = socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  uint16_t port = 0;
  sockaddr_storage address{};
  address.ss_family = static_cast<sa_family_t>(family);
  if (family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr = in6addr_loopback;
  else
    reinterpret_cast<sockaddr_in*>(&address)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  close(fd);
  return port;
}

// A port of 127.0.0.1 free for a datagram and a stream socket alike, for a server that
// binds both on one port; drawn as FreeLoopbackPort draws. 0 when none was found.
inline uint16_t FreeLoopbackPortOfBothTypes() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const uint16_t port = FreeLoopbackPort(SOCK_DGRAM);
    if (port != 0 && free_port_detail::Binds(SOCK_STREAM, AF_INET, port)) return port;
  }
  return 0;
}

// A datagram port of 127.0.0.1 held by a socket that never reads and never answers, for
// a test that talks to a peer who stays silent. A port merely left unbound is not enough:
// a client connected to an unbound port of its own host may be given that very port as
// its ephemeral one, and then hears its own datagrams.
class SilentUdpPort {
 public:
  SilentUdpPort() : socket_(BindLoopback(SOCK_DGRAM)) {}
  ~SilentUdpPort() {
    if (socket_.fd >= 0) close(socket_.fd);
  }
  SilentUdpPort(const SilentUdpPort&) = delete;
  SilentUdpPort& operator=(const SilentUdpPort&) = delete;

  // 0 when no socket could be bound.
  uint16_t port() const { return socket_.port; }
  // The holding socket, for a test that checks what reached the port.
  int fd() const { return socket_.fd; }

 private:
  LoopbackSocket socket_;
};

}  // namespace qtest
